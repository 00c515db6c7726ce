// Helpers over the desktop framework and the program's native commands, and the input validators.
import { invoke } from './framework/core.js'
import { getCurrentWindow, LogicalSize } from './framework/window.js'
import { open } from './framework/shell.js'
import { readProxyUrl, writeProxyUrl } from './storage/proxyUrl.js'
import { readToken } from './storage/token.js'
import { siteHost } from './settings.js'
import { toastError } from './toast.js'

export function openExternal(address, program) {
  return open(address, program)
}

export async function setWindowSize(width = 414, height = 660) {
  const window = getCurrentWindow()
  await window.setSize(new LogicalSize(width, height))
  await window.center()
}

export function setWindowTitle(title) {
  return getCurrentWindow().setTitle(title)
}

// The stored address may name an earlier run's port; force asks the native side again.
export async function getDialProxyUrl(force = false) {
  const stored = readProxyUrl()
  if (stored !== '' && !force) return stored
  const port = await invoke('get_dial_port')
  const address = 'http://127.0.0.1:' + port
  writeProxyUrl(address)
  return address
}

export function dialProxyUrl() {
  return readProxyUrl()
}

export async function traySetIconUse() {
  await invoke('tray_set_icon_use')
}

export async function traySetIconDefault() {
  await invoke('tray_set_icon_default')
}

export async function trayClose() {
  await invoke('tray_close')
}

const PHONE = /^1[3-9][0-9]{9}$/
const PASSWORD = /^[A-Za-z0-9!#$%^&*()_+\-=[\]{};':|,.<>/?@"]{6,16}$/

function checkPhone(text) {
  if (PHONE.test(text)) return true
  toastError('请输入正确的手机号')
  return false
}

function checkPassword(text) {
  if (PASSWORD.test(text)) return true
  toastError('请输入6-16位密码')
  return false
}

function checkCode(text) {
  if (typeof text === 'string' && Array.from(text).length === 6) return true
  toastError('请输入6位验证码')
  return false
}

// Identifies a request only; the page's ordinary random source is enough.
function randomUUID() {
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (slot) => {
    const digit = Math.floor(Math.random() * 16)
    return (slot === 'x' ? digit : 8 + (digit % 4)).toString(16)
  })
}

async function setWindowAlwaysOnTop(on = true) {
  try {
    await getCurrentWindow().setAlwaysOnTop(on)
  } catch (error) {
    console.error('设置窗口置顶时出错:', error)
  }
}

// Opens a page of the web site in the system browser, signed in through the site's link jump.
async function _url(pageAddress) {
  const address = 'https://' + siteHost() + '/data.apps/jump?apptoken=' + readToken() + '&url=' + pageAddress
  try {
    await openExternal(address)
  } catch (error) {
    console.error('打开链接失败:', error)
  }
}

export const toolbox = { checkPhone, checkPassword, checkCode, randomUUID, setWindowAlwaysOnTop, _url }
