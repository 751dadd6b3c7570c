/*
 * Holds the texts as constant char arrays. Those with %s are printf-style formats for the loggers'
 * f-methods. The others are messages given to rt::Error::Wrap, New or Fail, or logged as a whole
 * line. The prepare texts wrap a newChannel, declare or confirm text around the original error,
 * which gives two layers of message.
 */
#pragma once
// Texts of the broker connection, the publisher and the consumer server.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace rabbitmq::error_texts {

// Connection
inline constexpr char kWatchStart[] = "tools rabbitmq Connection watchReconnect start";
// The connection test looks for this text with the broker's exception text in place of the %s.
inline constexpr char kWatchNotifyCloseFailed[] = "tools rabbitmq Connection watchReconnect NotifyClose failed: %s";
inline constexpr char kAttemptReconnectFailed[] = "tools rabbitmq Connection attemptReconnect failed: %s";
// The first connection test requires this text, and the third requires that it never appears.
inline constexpr char kReconnected[] = "tools rabbitmq Connection attemptReconnect reconnected successfully";
inline constexpr char kReconnectBackoffFailed[] = "tools rabbitmq Connection attemptReconnect BackoffRetry failed";
inline constexpr char kFactoryFailed[] = "tools rabbitmq Connection attemptReconnect connectionFactory failed: %s";
inline constexpr char kBroadcastClose[] = "tools rabbitmq Connection broadcastClose";
inline constexpr char kBroadcastReconnect[] = "tools rabbitmq Connection broadcastReconnect";
// Logged when closing the AMQP connection fails; the test asserts that a second Close never logs
// it.
inline constexpr char kCloseFailed[] = "tools rabbitmq Connection Close Close failed: %s";
inline constexpr char kCloseRecover[] = "tools rabbitmq Connection Close recover: %s";

// Publisher
inline constexpr char kNewPublisherFailed[] = "tools rabbitmq NewPublisher prepareChannelAndTransport failed";
inline constexpr char kNewChannelFailed[] = "tools rabbitmq Publisher newChannel Channel failed";
// Wraps an error that already carries kNewChannelFailed around the Channel error.
inline constexpr char kPrepareNewChannelFailed[] =
    "tools rabbitmq Publisher prepareChannelAndTransport newChannel failed";
inline constexpr char kExchangeDeclareFailed[] = "tools rabbitmq Publisher declareAndBind ExchangeDeclare failed";
inline constexpr char kQueueDeclareFailed[] = "tools rabbitmq Publisher declareAndBind QueueDeclare failed";
inline constexpr char kQueueBindFailed[] = "tools rabbitmq Publisher declareAndBind QueueBind failed";
// Wraps an error already wrapped in one of the three declareAndBind texts.
inline constexpr char kPrepareDeclareFailed[] =
    "tools rabbitmq Publisher prepareChannelAndTransport declareAndBind failed";
// Publish logs this on every failed attempt, retries included.
inline constexpr char kPublishFailed[] = "tools rabbitmq Publisher Publish failed: %s";
// Ends Publish when retries are off or the connection is closed for good.
inline constexpr char kPublishRetryFailed[] = "tools rabbitmq Publisher Publish retryPublish failed";
// Ends Publish when the backoff wait itself fails, for example when the context ends.
inline constexpr char kPublishBackoffFailed[] = "tools rabbitmq Publish BackoffRetry failed";
inline constexpr char kPublisherNotifyCloseFailed[] = "tools rabbitmq Publisher watchReconnect NotifyClose failed: %s";
inline constexpr char kPublisherNotifyReconnectFailed[] =
    "tools rabbitmq Publisher watchReconnect NotifyReconnect failed: %s";
// After logging this, the publisher's watcher keeps waiting for the next reconnection.
inline constexpr char kPublisherPrepareFailed[] =
    "tools rabbitmq Publisher watchReconnect prepareChannelAndTransport failed: %s";
inline constexpr char kPublisherReconnected[] = "tools rabbitmq Publisher watchReconnect reconnected successfully";
// Has no %s; it wraps the channel's Close error.
inline constexpr char kPublisherCloseFailed[] = "rabbitmq Publisher Close Close failed";
// Our own: publisher confirms.
inline constexpr char kConfirmSelectFailed[] = "tools rabbitmq Publisher confirmSelect Confirm failed";
// Wraps an error already carrying kConfirmSelectFailed.
inline constexpr char kPrepareConfirmFailed[] =
    "tools rabbitmq Publisher prepareChannelAndTransport confirmSelect failed";
// Wraps either the context's error or a new not-open error.
inline constexpr char kWaitConfirmedFailed[] = "tools rabbitmq Publisher WaitConfirmed failed";

// Server
inline constexpr char kServerStarted[] = "tools rabbitmq Server ListenAndServe started listening";
inline constexpr char kServerBindGroupFailed[] = "tools rabbitmq Server ListenAndServe bindGroup failed";
inline constexpr char kServerConsumeFailed[] = "tools rabbitmq Server ListenAndServe Consume failed";
inline constexpr char kServerNotifyCloseFailed[] = "tools rabbitmq Server ListenAndServe NotifyClose failed";
inline constexpr char kServerNotifyReconnectFailed[] = "tools rabbitmq Server ListenAndServe NotifyReconnect failed";
inline constexpr char kServerChannelFailed[] = "tools rabbitmq Server newChannel Channel failed";
inline constexpr char kServerNewChannelFailed[] = "tools rabbitmq Server bindGroup newChannel failed";
inline constexpr char kServerExchangeDeclareFailed[] = "tools rabbitmq Server bindGroup ExchangeDeclare failed";
inline constexpr char kServerQueueDeclareFailed[] = "tools rabbitmq Server bindGroup QueueDeclare failed";
inline constexpr char kServerQosFailed[] = "tools rabbitmq Server bindGroup Qos failed";
inline constexpr char kServerQueueBindFailed[] = "tools rabbitmq Server bindGroup QueueBind failed";
// Takes one %s.
inline constexpr char kServerReceived[] = "tools rabbitmq Server worker: received message with routingKey %s";
inline constexpr char kServerShutdownInterrupted[] = "tools rabbitmq Server Shutdown interrupted";

// DeliveryContext
inline constexpr char kAckNacked[] = "tools rabbitmq DeliveryContext Ack: message with key %s nacked";
inline constexpr char kAckFailed[] = "tools rabbitmq DeliveryContext Ack failed: %s";
// Traced after a successful Ack, with the routing key in place of the %s.
inline constexpr char kAcknowledged[] = "tools: AMQP Consumer %s acknowledged";
inline constexpr char kNackAcked[] = "tools rabbitmq DeliveryContext Nack: message with key %s acked";
inline constexpr char kNackAlreadyNacked[] = "tools rabbitmq DeliveryContext Nack: message with key %s already nacked";
// Takes two %s, the routing key first. Nack uses it for the reason, then again for the broker's
// failure.
inline constexpr char kNackFailed[] = "tools rabbitmq DeliveryContext Nack failed: consumer [%s] error: %s";
// Used by Ack and Nack when the delivery has no acknowledger.
inline constexpr char kDeliveryNotInitialized[] = "delivery not initialized";
// Wraps the JSON parser's message.
inline constexpr char kBindJsonFailed[] = "tools rabbitmq DeliveryContext BindJSON Unmarshal failed";

}  // namespace rabbitmq::error_texts
