import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { basename, extname } from 'node:path'

// Deployment settings, handed in by the CMake build; nothing reads them at run time.
const SETTINGS = ['VITE_API_HOST', 'VITE_EXTRACT_HOST', 'VITE_SITE_HOST', 'VITE_BANK_COMPANY', 'VITE_BANK_ACCOUNT']

function requireSettings() {
  const missing = SETTINGS.filter((name) => !process.env[name])
  if (missing.length) throw new Error('missing build settings: ' + missing.join(', '))
}

const baseName = (file) => basename(file, extname(file))

function chunkName(chunk) {
  return chunk.facadeModuleId ? baseName(chunk.facadeModuleId) : chunk.name
}

function assetName(asset) {
  const [source] = asset.originalFileNames
  const [name = 'asset'] = asset.names
  return source?.endsWith('.vue') ? baseName(source) : baseName(name)
}

export default defineConfig(({ command }) => {
  if (command === 'build') requireSettings()
  return {
    plugins: [vue()],
    base: '/',
    build: {
      // Qt WebEngine 6.4 here, the Edge web view on Windows.
      target: ['chrome102', 'edge109'],
      outDir: process.env.KORVANE_WEB_OUT || 'dist',
      emptyOutDir: true,
      // The whole component kit lives in the boot module.
      chunkSizeWarningLimit: 1500,
      rollupOptions: {
        output: {
          // A page's chunk and style sheet bear its name, also the main layout's `index`, which Rollup
          // would name after its folder.
          chunkFileNames: (chunk) => 'assets/' + chunkName(chunk) + '-[hash].js',
          assetFileNames: (asset) => 'assets/' + assetName(asset) + '-[hash][extname]',
        },
      },
    },
    test: {
      environment: 'happy-dom',
      include: ['tests/**/*.test.js'],
      // The kit's modules import their style sheets; let Vite load them instead of Node.
      server: { deps: { inline: [/@layui\//] } },
    },
  }
})
