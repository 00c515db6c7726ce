// Entry module: router, guard, input blockers, the dial-port refresh, then the application.
import { createApp } from 'vue'
import { createRouter, createWebHistory } from 'vue-router'
import { kit } from './kit.js'
import '@layui/layui-vue/es/index/index.css'
import './assets/loginIcon.css'
import App from './App.vue'
import { routes } from './routes.js'
import { guard } from './guard.js'
import { installInputBlockers } from './blockers.js'
import { getDialProxyUrl } from './tools.js'
import { installDragRegions } from './framework/window.js'

export const router = createRouter({ history: createWebHistory('/'), routes })
router.beforeEach(guard)

installInputBlockers()
// The frameless window moves by the pages' title bars.
installDragRegions()

// Not awaited: the first request is built well after this round trip; a failure keeps the old value.
getDialProxyUrl(true).catch(() => {})

createApp(App).use(kit).use(router).mount('#app')
