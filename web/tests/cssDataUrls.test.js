import { expect, test } from 'vitest'
import { decodeDataUrl, findDataUrls } from '../build/cssDataUrls.js'

test.each([
  ['unquoted base64', 'a{src:url(data:font/woff2;base64,d09GMgAB) format("woff2")}', 'data:font/woff2;base64,d09GMgAB'],
  ['double quotes around single quotes', `b{background:url("data:image/svg+xml,%3csvg xmlns='x'%3e%3c/svg%3e") no-repeat}`, "data:image/svg+xml,%3csvg xmlns='x'%3e%3c/svg%3e"],
  ['single quotes', "c{background:url( 'data:image/png;base64,iVBORw0KGgo=' )}", 'data:image/png;base64,iVBORw0KGgo='],
])('finds a data URL in %s, the whole url() and nothing else', (_case, css, url) => {
  const [found, ...more] = findDataUrls(css + 'd{background:url(/assets/a.png)}')
  expect(more).toEqual([])
  expect(found.url).toBe(url)
  expect(css.slice(found.start, found.end)).toMatch(/^url\(.*\)$/)
  expect(css.slice(found.end)).not.toContain('data:')
})

test('decodes base64 and percent-encoded data, and refuses a type it cannot name', () => {
  expect(decodeDataUrl('data:font/woff2;base64,AAEC')).toEqual({ bytes: Buffer.from([0, 1, 2]), extension: 'woff2' })
  expect(decodeDataUrl("data:image/svg+xml,%3csvg xmlns='x'/%3e")).toEqual({ bytes: Buffer.from("<svg xmlns='x'/>"), extension: 'svg' })
  expect(() => decodeDataUrl('data:text/html,%3cb%3e')).toThrow(/text\/html/)
})
