// The message of a failed reply for the user: its `info`, or the caller's own text when the reply
// says nothing (no reply object, no `info`, an empty or non-text one).
export function replyInfo(reply, fallback) {
  const text = reply?.info
  return typeof text === 'string' && text !== '' ? text : fallback
}
