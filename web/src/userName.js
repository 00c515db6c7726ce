// The user name as the interface shows it: the first three characters, "****", then the
// characters from the eighth on, so a mobile number keeps its first three and last four digits.
export function maskUserName(name) {
  const characters = Array.from(name ?? '')
  return characters.slice(0, 3).join('') + '****' + characters.slice(7).join('')
}
