// How long an IP remains valid, in words.
import { localTime } from './localTime.js'

// "1天1小时", "1小时0分", "1分1秒" or "59秒"; "0秒" once the expiry has passed, "--" while there
// is no readable expiry (no IP chosen).
export function remainingTime(expiry, now = Date.now()) {
  const end = localTime(expiry)
  if (Number.isNaN(end)) return '--'
  const difference = end - now
  if (difference <= 0) return '0秒'
  const total = Math.floor(difference / 1000)
  const days = Math.floor(total / 86400)
  const hours = Math.floor((total % 86400) / 3600)
  const minutes = Math.floor((total % 3600) / 60)
  const seconds = total % 60
  if (days > 0) return days + '天' + hours + '小时'
  if (hours > 0) return hours + '小时' + minutes + '分'
  if (minutes > 0) return minutes + '分' + seconds + '秒'
  return seconds + '秒'
}
