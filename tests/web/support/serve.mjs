// Serves the built web interface on loopback the way the executable serves its embedded assets:
// a path that is not a file falls back to path + ".html", path + "/index.html", then "index.html".
import { createServer } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.ico': 'image/x-icon',
}

async function isFile(path) {
  try {
    return (await stat(path)).isFile()
  } catch {
    return false
  }
}

async function resolveAsset(root, urlPath) {
  const path = normalize(decodeURIComponent(urlPath)).replace(/^(\.\.[/\\])+/, '')
  for (const candidate of [path, path + '.html', join(path, 'index.html'), 'index.html']) {
    const file = join(root, candidate)
    if (file.startsWith(root) && (await isFile(file))) return file
  }
  return null
}

// Resolves with { origin, close() } once the server listens on a free loopback port.
export function serveWebBuild(root) {
  const server = createServer(async (request, response) => {
    const file = await resolveAsset(root, new URL(request.url, 'http://localhost').pathname)
    if (!file) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
    response.end(await readFile(file))
  })
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        origin: 'http://127.0.0.1:' + server.address().port,
        close: () => new Promise((done) => server.close(done)),
      })
    })
  })
}
