import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { basename, extname } from 'node:path'

// Deployment settings, handed in by the CMake build; nothing reads them at run time.
const SETTINGS = ['VITE_API_HOST', 'VITE_EXTRACT_HOST', 'VITE_SITE_HOST', 'VITE_BANK_COMPANY', 'VITE_BANK_ACCOUNT']

function requireSettings() {
  const missing = SETTINGS.filter((name) => !process.env[name])
  if (missing.length) throw new Error('missing build settings: ' + missing.join(', '))
}

function chunkName(chunk) {
  const module = chunk.facadeModuleId
  return module ? basename(module, extname(module)) : chunk.name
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
          // A page chunk bears its page's name, also the main layout `index` (Rollup would name it after its folder).
          chunkFileNames: (chunk) => 'assets/' + chunkName(chunk) + '-[hash].js',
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
