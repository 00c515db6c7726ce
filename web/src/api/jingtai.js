// Data-centre IP calls of the service API. Bandwidth `t`: "" all, "0" 5M, "2" 10M, "8" 20M.

// `data`: provinces, each `id`, `title`, `count`.
export const provincelist = (client, t) => client.get('member/jingtai/provincelist', { t })

// `query`: `page`, `limit`, `keyword`, `t`, `pid`, in this order.
export const list = (client, query) => client.get('member/jingtai/list', query)

export const saveMsg = (client, id, msg) => client.post('member/jingtai/msg/save', { id, msg })
