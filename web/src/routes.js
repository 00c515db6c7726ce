// The route table: the main layout at "/" with the six pages inside it, the login page beside it.
// Every page is loaded lazily, with its style sheets, on the first navigation that needs it.

export const routes = [
  {
    path: '/',
    name: 'home',
    meta: { title: '首页' },
    component: () => import('./pages/index.vue'),
    children: [
      { path: '/dongtai', name: 'dongtai', meta: { title: '动态' }, component: () => import('./pages/dongtai.vue') },
      { path: '/jingtai', name: 'jingtai', meta: { title: '静态' }, component: () => import('./pages/jingtai.vue') },
      { path: '/box', name: 'box', meta: { title: '住宅' }, component: () => import('./pages/box.vue') },
      { path: '/set', name: 'set', meta: { title: '设置' }, component: () => import('./pages/set.vue') },
      { path: '/chongzhi', name: 'chongzhi', meta: { title: '充值' }, component: () => import('./pages/chongzhi.vue') },
      { path: '/account', name: 'account', meta: { title: '账号' }, component: () => import('./pages/account.vue') },
    ],
  },
  { path: '/login', name: 'login', meta: { title: '登录' }, component: () => import('./pages/login.vue') },
]
