// Residential IP calls of the service API. Bandwidth `t`: "" all, else "5", "10" or "20".

// `data`: provinces, each `pname`, `count`.
export const provincelist = (client, t) => client.get('member/box/provincelist', { t })

// `query`: `page`, `limit`, `keyword`, `t`, `pname`, in this order.
export const list = (client, query) => client.get('member/box/list', query)

export const saveMsg = (client, id, msg) => client.post('member/box/msg/save', { id, msg })
