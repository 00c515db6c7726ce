// The IP-extraction endpoint: one IP of a package, by its extraction token.
/** @import { ApiReply, ExtractedIp } from './replies.js' */
import { extractHost } from '../settings.js'

// `authType` 1 (account) selects "apis_get2.html", anything else "apis_get.html"; values go in unencoded.
export function extractionUrl(authType, token, area) {
  const page = authType === 1 ? 'apis_get2.html' : 'apis_get.html'
  return `http://${extractHost()}/${page}?token=${token}&limit=1&type=1&split=0&data_format=json&showTimeEnd=true&area=${area}`
}

// Never rejects; a network failure arrives as code 10001.
/** @returns {Promise<ApiReply<ExtractedIp[]>>} */
export const extract = (client, authType, token, area) => client.url(extractionUrl(authType, token, area))
