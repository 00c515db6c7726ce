// `dongtaiCurChangeIp`, `jingtaiCurChangeIp`, `boxCurChangeIp`: each IP page's current connection.

function key(page) {
  return page + 'CurChangeIp'
}

// Whether the page's stored connection is up; a missing or unreadable record is not connected.
export function isConnected(page) {
  try {
    return JSON.parse(localStorage.getItem(key(page)))?.isLianJie === true
  } catch {
    return false
  }
}
