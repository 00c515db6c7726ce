// Moves the data URLs of the built style sheets (the component kit ships its fonts and pictures
// inlined) into asset files of their own, so that a style sheet holds only styles and a font that
// several sheets declare is one file.
import { createHash } from 'node:crypto'

const EXTENSIONS = {
  'font/woff2': 'woff2',
  'font/woff': 'woff',
  'application/font-woff': 'woff',
  'font/ttf': 'ttf',
  'application/x-font-ttf': 'ttf',
  'font/otf': 'otf',
  'image/png': 'png',
  'image/gif': 'gif',
  'image/jpeg': 'jpg',
  'image/svg+xml': 'svg',
}

// Each `url(data:...)` of `css`, with where it stands and what it holds.
export function findDataUrls(css) {
  const found = []
  const opening = /url\(\s*(["']?)data:/g
  for (let match; (match = opening.exec(css)); ) {
    const quote = match[1]
    const start = match.index
    const valueStart = match.index + match[0].length - 'data:'.length
    const valueEnd = quote ? css.indexOf(quote, valueStart) : css.indexOf(')', valueStart)
    const close = css.indexOf(')', valueEnd)
    if (valueEnd < 0 || close < 0) throw new Error('unterminated data URL in a style sheet')
    found.push({ start, end: close + 1, url: css.slice(valueStart, valueEnd) })
    opening.lastIndex = close + 1
  }
  return found
}

// The bytes and the file extension of a data URL.
export function decodeDataUrl(url) {
  const comma = url.indexOf(',')
  const header = url.slice('data:'.length, comma).split(';')
  const type = header[0].trim().toLowerCase()
  const extension = EXTENSIONS[type]
  if (!extension) throw new Error('a style sheet inlines data of the unexpected type ' + type)
  const payload = url.slice(comma + 1)
  const bytes = header.includes('base64') ? Buffer.from(payload, 'base64') : Buffer.from(decodeURIComponent(payload), 'utf8')
  return { bytes, extension }
}

// The font family of the @font-face rule that a position lies in, if any.
function fontFamilyAt(css, position) {
  const rule = css.lastIndexOf('@font-face', position)
  if (rule < 0 || css.lastIndexOf('}', position) > rule) return null
  const family = /font-family:\s*["']?([\w-]+)/.exec(css.slice(rule, position))
  return family ? family[1] : null
}

export function cssDataUrls() {
  return {
    name: 'korvane-css-data-urls',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const files = new Map()
      const fileFor = (bytes, name) => {
        const digest = createHash('sha256').update(bytes).digest('hex')
        if (!files.has(digest)) files.set(digest, this.getFileName(this.emitFile({ type: 'asset', name, source: bytes })))
        return files.get(digest)
      }
      for (const asset of Object.values(bundle)) {
        if (asset.type !== 'asset' || !asset.fileName.endsWith('.css')) continue
        const css = String(asset.source)
        let rewritten = ''
        let from = 0
        for (const { start, end, url } of findDataUrls(css)) {
          const { bytes, extension } = decodeDataUrl(url)
          const name = (fontFamilyAt(css, start) ?? 'image') + '.' + extension
          rewritten += css.slice(from, start) + 'url(/' + fileFor(bytes, name) + ')'
          from = end
        }
        asset.source = rewritten + css.slice(from)
      }
    },
  }
}
