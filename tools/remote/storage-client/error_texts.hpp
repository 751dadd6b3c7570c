/*
 * Holds the fixed pieces from which the storage client's error messages are built. The client test
 * shows how they stack: an operation's Do text comes first, then the discovery wrapper's own text
 * and "attempts ended", then the inner cause. That cause is either a request text or a response
 * text, and a response text is followed by "status code", the status, " - response " and the
 * answer's body. An example is "GetFileInfo Do failed: … attempts ended: … GetFileInfo response
 * failed: status code 500 Internal Server Error - response broken".
 */
#pragma once
// Texts of the storage client.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace remote::storage_client::error_texts {

// The client test expects a missing file on the storage route to end its message with exactly this
// text and to match ErrFileNotFound.
inline constexpr char kFileNotFound[] = "file not found";
inline constexpr char kNil[] = "is nil!";
// The status follows directly, with its reason phrase: "status code 404 Not Found".
inline constexpr char kStatusCode[] = "status code ";
// The answer's body is appended after this text, so an empty body leaves the message ending in a
// single space, as the 404 case in the client test shows.
inline constexpr char kResponse[] = " - response ";

// Per operation: the request failed, the answer's status was not 200, Do failed.
inline constexpr char kHealthCheckGet[] = "tools storage_client client HealthCheck Get failed";
// Each operation has up to three texts: a request text named after its HTTP verb, a response text
// and a Do text, with the Do text as the outermost prefix.
inline constexpr char kHealthCheckDo[] = "tools storage_client client HealthCheck Do failed";
inline constexpr char kGetFileInfoGet[] = "tools storage_client client GetFileInfo Get failed";
inline constexpr char kGetFileInfoResponse[] = "tools storage_client client GetFileInfo response failed";
inline constexpr char kGetFileInfoDo[] = "tools storage_client client GetFileInfo Do failed";
inline constexpr char kPutFilePut[] = "tools storage_client client PutFile Put failed";
inline constexpr char kPutFileResponse[] = "tools storage_client client PutFile response failed";
inline constexpr char kPutFileDo[] = "tools storage_client client PutFile Do failed";
inline constexpr char kPutFileTmpPut[] = "tools storage_client client PutFileTmp Put failed";
inline constexpr char kPutFileTmpResponse[] = "tools storage_client client PutFileTmp response failed";
inline constexpr char kPutFileTmpDo[] = "tools storage_client client PutFileTmp Do failed";
inline constexpr char kMakePermanentPost[] = "tools storage_client client MakePermanent Post failed";
inline constexpr char kMakePermanentResponse[] = "tools storage_client client MakePermanent response failed";
inline constexpr char kMakePermanentDo[] = "tools storage_client client MakePermanent Do failed";
inline constexpr char kMakeTmpPost[] = "tools storage_client client MakeTmp Post failed";
inline constexpr char kMakeTmpResponse[] = "tools storage_client client MakeTmp response failed";
inline constexpr char kMakeTmpDo[] = "tools storage_client client MakeTmp Do failed";
inline constexpr char kMoveToStaticStoragePost[] = "tools storage_client client MoveToStaticStorage Post failed";
inline constexpr char kMoveToStaticStorageResponse[] =
    "tools storage_client client MoveToStaticStorage response failed";
inline constexpr char kMoveToStaticStorageDo[] = "tools storage_client client MoveToStaticStorage Do failed";
inline constexpr char kSaveFileToBucketPost[] = "tools storage_client client SaveFileToBucket Post failed";
inline constexpr char kSaveFileToBucketResponse[] = "tools storage_client client SaveFileToBucket response failed";
inline constexpr char kSaveFileToBucketDo[] = "tools storage_client client SaveFileToBucket Do failed";
// The operation's name and its verb are both "Delete", so the word appears twice.
inline constexpr char kDeleteDelete[] = "tools storage_client client Delete Delete failed";
inline constexpr char kDeleteResponse[] = "tools storage_client client Delete response failed";
inline constexpr char kDeleteDo[] = "tools storage_client client Delete Do failed";
inline constexpr char kUnpackZipPost[] = "tools storage_client client UnpackZip Post failed";
inline constexpr char kUnpackZipResponse[] = "tools storage_client client UnpackZip response failed";
inline constexpr char kUnpackZipDo[] = "tools storage_client client UnpackZip Do failed";
// The "Get" texts belong to the download route, GetFromStorage, as the client test's missing-file
// message shows.
inline constexpr char kGetGet[] = "tools storage_client client Get Get failed";
inline constexpr char kGetResponse[] = "tools storage_client client Get response failed";
inline constexpr char kGetDo[] = "tools storage_client client Get Do failed";
// The static route keeps its own texts, so its errors stay apart from the storage download's.
inline constexpr char kGetFromStaticGet[] = "tools storage_client client GetFromStatic Get failed";
inline constexpr char kGetFromStaticResponse[] = "tools storage_client client GetFromStatic response failed";
inline constexpr char kGetFromStaticDo[] = "tools storage_client client GetFromStatic Do failed";

}  // namespace remote::storage_client::error_texts
