import { beforeEach, expect, test } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { guard } from '../src/guard.js'
import { routes } from '../src/routes.js'

beforeEach(() => localStorage.clear())

function storeToken(token) {
  if (token !== null) localStorage.setItem('token', token)
}

test.each([
  [null, '/', '/login'],
  [null, '/dongtai', '/login'],
  [null, '/login', true],
  [null, '/nowhere', '/login'],
  ['', '/', '/login'],
  ['', '/jingtai', '/login'],
  ['', '/login', true],
  ['kvtoken', '/login', '/dongtai'],
  ['kvtoken', '/', true],
  ['kvtoken', '/box', true],
  ['kvtoken', '/nowhere', true],
])('token %j, target %s: %s', (token, path, expected) => {
  storeToken(token)
  expect(guard({ path })).toBe(expected)
})

// The route table and the guard together, as the start of the interface wires them; the pages
// themselves are left out.
const Page = { render: () => null }
const withoutPages = (records) =>
  records.map(({ component, children, ...record }) => ({ ...record, component: Page, ...(children && { children: withoutPages(children) }) }))

test.each([
  [null, '/', '/login', 'login'],
  [null, '/chongzhi', '/login', 'login'],
  ['', '/set', '/login', 'login'],
  ['kvtoken', '/login', '/dongtai', 'dongtai'],
  ['kvtoken', '/', '/', 'home'],
  ['kvtoken', '/account', '/account', 'account'],
])('with token %j the router takes %s to %s', async (token, start, path, name) => {
  storeToken(token)
  const router = createRouter({ history: createMemoryHistory(), routes: withoutPages(routes) })
  router.beforeEach(guard)
  await router.push(start)
  expect(router.currentRoute.value).toMatchObject({ path, name })
})

test('the six pages sit under the main layout with absolute paths', () => {
  const [home, login] = routes
  expect(home).toMatchObject({ path: '/', name: 'home', meta: { title: '首页' } })
  expect(home.children.map(({ path, name, meta }) => [path, name, meta.title])).toEqual([
    ['/dongtai', 'dongtai', '动态'], ['/jingtai', 'jingtai', '静态'], ['/box', 'box', '住宅'],
    ['/set', 'set', '设置'], ['/chongzhi', 'chongzhi', '充值'], ['/account', 'account', '账号'],
  ])
  expect(login).toMatchObject({ path: '/login', name: 'login', meta: { title: '登录' } })
  expect(routes).toHaveLength(2)
})
