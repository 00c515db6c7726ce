// What the stand-in keeps across its restarts when given a file, as a real service keeps what it
// issued and what its customers saved: the tokens, the whitelist, the proxy account and the IPs
// with their notes. A QR login session lives only as long as the process.
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs'

const kept = (state) => ({
  tokens: [...state.tokens],
  extractTokens: [...state.extractTokens],
  whitelist: state.whitelist,
  accountAuth: state.accountAuth,
  jingtai: state.jingtai,
  box: state.box,
})

// `state` with what the file holds in place of its kept parts; `state` itself without a file.
export function restoreKeptState(file, state) {
  if (!existsSync(file)) return state
  let saved
  try {
    saved = JSON.parse(readFileSync(file, 'utf8'))
  } catch (error) {
    throw new Error(`the stand-in's state in ${file} is unreadable (${error.message}); remove it to start afresh`)
  }
  return {
    ...state,
    ...saved,
    tokens: new Set(saved.tokens),
    extractTokens: new Map(saved.extractTokens),
  }
}

// A function that writes the kept parts of the state it is given whenever they changed, whole:
// the new file takes the old one's name only once it is complete.
export function stateKeeper(file) {
  let written = existsSync(file) ? readFileSync(file, 'utf8') : null
  return (state) => {
    const text = JSON.stringify(kept(state))
    if (text === written) return
    writeFileSync(file + '.new', text)
    renameSync(file + '.new', file)
    written = text
  }
}
