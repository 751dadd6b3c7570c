/*
 * Checks rt::Error as the runtime uses it: Wrap builds a chain whose Message joins levels with ":
 * ", Is matches by identity rather than text, As<T> finds a payload at any depth, and Join carries
 * two chains side by side.
 */
#include "tools/runtime/error.hpp"

#include <gtest/gtest.h>

namespace rt {
namespace {

// Its own type, so As<Payload> finds only what WithPayload stored.
struct Payload {
  int code;
};

TEST(Error, WrapChainsMessagesWithColonSpace) {
  Error base = Error::New("dial tcp: refused");
  Error wrapped = Error::Wrap(Error::Wrap(base, "open failed"), "plugin Connect failed");
  EXPECT_EQ(wrapped.Message(), "plugin Connect failed: open failed: dial tcp: refused");
  EXPECT_EQ(wrapped.OwnMessage(), "plugin Connect failed");
  // Detailed gives one line per level; the colon inside the innermost text is kept as written.
  EXPECT_EQ(wrapped.Detailed(), "plugin Connect failed\nopen failed\ndial tcp: refused");
  EXPECT_EQ(wrapped.Innermost().Message(), "dial tcp: refused");
  EXPECT_EQ(wrapped.Unwrap().Message(), "open failed: dial tcp: refused");
}

TEST(Error, WrappingNoErrorGivesNoError) {
  // An empty error stays empty when wrapped, so results may be wrapped unchecked.
  EXPECT_FALSE(Error::Wrap(Error(), "x"));
  EXPECT_FALSE(Error());
  EXPECT_EQ(Error().Message(), "");
}

TEST(Error, IsComparesByIdentityAlongTheChain) {
  // other has the same text yet fails Is: identity, not text, is compared.
  static const Error sentinel = Error::New("not found");
  Error other = Error::New("not found");
  Error wrapped = Error::Wrap(sentinel, "lookup");
  EXPECT_TRUE(wrapped.Is(sentinel));
  EXPECT_FALSE(wrapped.Is(other));
  EXPECT_FALSE(other.Is(sentinel));
}

TEST(Error, AsFindsThePayloadAnywhereInTheChain) {
  Error typed = Error::WithPayload(Payload{42}, "server said no");
  Error wrapped = Error::Wrap(Error::Wrap(typed, "inner"), "outer");
  ASSERT_NE(wrapped.As<Payload>(), nullptr);
  EXPECT_EQ(wrapped.As<Payload>()->code, 42);
  EXPECT_EQ(wrapped.As<int>(), nullptr);
  EXPECT_EQ(Error::New("plain").As<Payload>(), nullptr);
  EXPECT_EQ(wrapped.Message(), "outer: inner: server said no");
}

TEST(Error, PayloadWithCauseKeepsTheCauseText) {
  Error e = Error::WithPayload(Payload{1}, "bad request", Error::New("eof"));
  EXPECT_EQ(e.Message(), "bad request: eof");
  EXPECT_EQ(e.Innermost().Message(), "eof");
}

TEST(Error, JoinKeepsBothErrorsAndFindsWhatEitherCarries) {
  static const Error sentinel = Error::New("archive gone");
  Error first = Error::Wrap(Error::WithPayload(Payload{7}, "row rejected"), "export");
  Error second = Error::Wrap(sentinel, "reader");
  Error joined = Error::Wrap(Error::Join(first, second), "handler");
  // The wrap prefix lands only before the first joined message, and a newline separates the two.
  EXPECT_EQ(joined.Message(), "handler: export: row rejected\nreader: archive gone");
  EXPECT_TRUE(joined.Is(sentinel));
  ASSERT_NE(joined.As<Payload>(), nullptr);
  EXPECT_EQ(joined.As<Payload>()->code, 7);
  EXPECT_FALSE(joined.Is(Error::New("archive gone")));
  // No single direct cause, as with several causes there is none to name.
  EXPECT_FALSE(joined.Unwrap().Unwrap());
  // With no cause below it, the joined error is its own innermost.
  EXPECT_EQ(joined.Unwrap().Innermost().Message(), joined.Unwrap().Message());
}

TEST(Error, JoinWithNoErrorOnOneSideGivesTheOtherUnchanged) {
  static const Error only = Error::New("use case failed");
  EXPECT_TRUE(Error::Join(only, Error()).Is(only));
  EXPECT_EQ(Error::Join(Error(), only).Message(), "use case failed");
  // One empty side gives back the other as it stands, here an error with no cause.
  EXPECT_EQ(Error::Join(only, Error()).Unwrap().Message(), "");
  EXPECT_FALSE(Error::Join(Error(), Error()));
}

}  // namespace
}  // namespace rt
