// The service writes expiries and end times as a date and time of the local time zone
// ("2027-01-01 08:30:00", "2027-01-01T08:30", or a date alone for its midnight).

const LOCAL_DATE_TIME = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?$/

// Milliseconds of such a text; NaN for a text that is no date, and for no text at all (null or
// undefined), so that a missing time never reads as the epoch.
export function localTime(text) {
  if (text === null || text === undefined) return NaN
  const parts = LOCAL_DATE_TIME.exec(String(text).trim())
  if (!parts) return Date.parse(text)
  const [year, month, day, hours, minutes, seconds] = parts.slice(1).map((part) => Number(part ?? 0))
  return new Date(year, month - 1, day, hours, minutes, seconds).getTime()
}
