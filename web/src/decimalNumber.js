// A number typed by the user, read as decimal digits only: the forms a script would also read as
// numbers ("0x10", "0b11", "1e3", "Infinity", " 12") travel to the service as typed, so they are
// not numbers here.
const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/

// The number in `value` (a number, or a text written in decimals); NaN for anything else.
export function readDecimal(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN
  if (typeof value !== 'string' || !DECIMAL.test(value)) return NaN
  return Number(value)
}
