// Dynamic-IP calls of the service API.

// `data.area`: regions with their nodes; `data.meal`: the user's packages.
export const list = (client) => client.get('member/dongtai/list')

// `data.ips`: the whitelist entries; `data.ip`: the client's address as the service sees it.
export const whitelistNew = (client) => client.post('member/dongtai/whitelist_new', {})

// The path carries its own query; the request layer still appends "?" (the service expects it).
export const getups = (client) => client.get('member/dongtai/getups?isAuto=1')

// `ips`: one address per line, each line ended by a line feed.
export const whitelistSave = (client, ips) => client.post('member/dongtai/whitelist_save', { ips })
export const saveups = (client, uname, passwd) => client.post('member/dongtai/saveups', { uname, passwd })

// `check_type`: 0 whitelist, 1 account; `data` is the extraction token.
export const getToken = (client, checkType, mtoken) =>
  client.post('member/dongtai/get_token', { check_type: checkType, mtoken })
