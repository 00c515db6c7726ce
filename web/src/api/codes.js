// How a reply's `code` is read. Equality is numeric (the text "1" counts as 1) except on the
// web site's QR calls, which need the number itself.

// A number, or a text that reads as one; anything else (missing, null, "", true, [1]) is no code.
export function replyCode(reply) {
  const code = reply?.code
  if (typeof code === 'number') return Number.isFinite(code) ? code : undefined
  if (typeof code !== 'string' || code.trim() === '') return undefined
  const number = Number(code)
  return Number.isFinite(number) ? number : undefined
}

// Success on sign-in, extraction token, account, payment and extraction.
export const codeIsOne = (reply) => replyCode(reply) === 1

// Success on the dynamic-IP lists, the data-centre and residential lists and note saves.
export const codeNotZero = (reply) => replyCode(reply) !== undefined && replyCode(reply) !== 0

// Failure on the two saves of the dynamic-IP page; "up to date" on the version check.
export const codeIsZero = (reply) => replyCode(reply) === 0

export const qrCodeIsOne = (reply) => reply?.code === 1
