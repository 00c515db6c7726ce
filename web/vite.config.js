import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { cssDataUrls } from './build/cssDataUrls.js'
import { kitStyles } from './build/kitStyles.js'
import { basename, extname, relative } from 'node:path'
import { fileURLToPath } from 'node:url'

// Deployment settings, handed in by the CMake build; nothing reads them at run time.
const SETTINGS = ['VITE_API_HOST', 'VITE_EXTRACT_HOST', 'VITE_SITE_HOST', 'VITE_BANK_COMPANY', 'VITE_BANK_ACCOUNT']

function requireSettings() {
  const missing = SETTINGS.filter((name) => !process.env[name])
  if (missing.length) throw new Error('missing build settings: ' + missing.join(', '))
}

const baseName = (file) => basename(file, extname(file))

// The controls that the three IP pages share go to one chunk and its sheet, which Rollup names after
// any one of them.
const IP_PAGE_CONTROLS = ['ConnectPanel', 'BottomBar', 'ProxyModeSelect']
const sharedName = (name) => (IP_PAGE_CONTROLS.includes(name) ? 'ipControls' : name)

function chunkName(chunk) {
  return chunk.facadeModuleId ? baseName(chunk.facadeModuleId) : sharedName(chunk.name)
}

function assetName(asset) {
  const [source] = asset.originalFileNames
  const [name = 'asset'] = asset.names
  return source?.endsWith('.vue') ? baseName(source) : sharedName(baseName(name))
}

const SOURCES = fileURLToPath(new URL('./src/', import.meta.url))
const SHELL_PAGE = fileURLToPath(new URL('./index.html', import.meta.url))

// The boot module holds the libraries and the helper modules; the request layer, the proxy-service
// wrapper (with the IP pages' connection) and the application version are chunks of their own.
// Pages, their parts and every style sheet go where Rollup puts them: with the chunks that use them.
function manualChunk(id) {
  if (id.includes('?') || id.endsWith('.css')) return undefined
  if (id === SHELL_PAGE || id.includes('/node_modules/')) return 'index'
  const path = relative(SOURCES, id)
  if (path.startsWith('..') || id.startsWith('\0')) return undefined
  if (path === 'req.js') return 'req'
  if (path === 'service.js' || path === 'composables/useProxyConnection.js') return 'service'
  if (path === 'app.js') return 'app'
  // The generic timer is a helper like the others; the page families' composables go with their pages.
  if (path === 'composables/useInterval.js') return 'index'
  if (/^(pages|components|composables)\//.test(path)) return undefined
  return 'index'
}

export default defineConfig(({ command }) => {
  if (command === 'build') requireSettings()
  return {
    plugins: [vue(), kitStyles(), cssDataUrls()],
    base: '/',
    build: {
      // Qt WebEngine 6.4 here, the Edge web view on Windows.
      target: ['chrome102', 'edge109'],
      outDir: process.env.KORVANE_WEB_OUT || 'dist',
      emptyOutDir: true,
      // Fonts and pictures are files of their own, never data URLs.
      assetsInlineLimit: 0,
      // The component kit lives in the boot module.
      chunkSizeWarningLimit: 1500,
      rollupOptions: {
        // The boot module is the entry chunk itself, exports for the pages included.
        preserveEntrySignatures: 'allow-extension',
        output: {
          // A page's chunk and style sheet bear its name, also the main layout's `index`, which Rollup
          // would name after its folder.
          chunkFileNames: (chunk) => 'assets/' + chunkName(chunk) + '-[hash].js',
          manualChunks: manualChunk,
          assetFileNames: (asset) => 'assets/' + assetName(asset) + '-[hash][extname]',
        },
      },
    },
    test: {
      environment: 'happy-dom',
      include: ['tests/**/*.test.js'],
      setupFiles: ['tests/support/timers.js'],
      // Only a guard against a test that hangs, far above what the slowest one takes on a loaded
      // machine: how fast a test runs is no check here (the default of 5 s failed under load).
      testTimeout: 120000,
      hookTimeout: 120000,
      // The kit's modules import their style sheets; let Vite load them instead of Node.
      server: { deps: { inline: [/@layui\//] } },
    },
  }
})
