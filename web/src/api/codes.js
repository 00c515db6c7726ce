// How a reply's `code` is read. Equality is numeric (the text "1" counts as 1) except on the
// web site's QR calls, which need the number itself.

// Success on sign-in, extraction token, account, payment and extraction.
export const codeIsOne = (reply) => Number(reply?.code) === 1

// Success on the dynamic-IP lists, the data-centre and residential lists and note saves.
export const codeNotZero = (reply) => reply?.code !== undefined && Number(reply.code) !== 0

// Failure on the two saves of the dynamic-IP page; "up to date" on the version check.
export const codeIsZero = (reply) => Number(reply?.code) === 0

export const qrCodeIsOne = (reply) => reply?.code === 1
