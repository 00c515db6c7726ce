// Secrets kept at rest in local storage only as AES-GCM ciphertext. The key is made by WebCrypto
// as non-extractable and kept in IndexedDB, so neither storage alone gives the secret away and
// the key's bytes never reach script.

const DB_NAME = 'korvane'
const STORE = 'keys'
const KEY_ID = 'secret'
const NONCE_BYTES = 12

function settle(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error)
  })
}

function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve()
    transaction.onerror = () => reject(transaction.error)
    transaction.onabort = () => reject(transaction.error)
  })
}

function openDatabase() {
  const opening = indexedDB.open(DB_NAME, 1)
  opening.onupgradeneeded = () => opening.result.createObjectStore(STORE)
  return settle(opening)
}

const storedKey = (db) => settle(db.transaction(STORE).objectStore(STORE).get(KEY_ID))

async function loadOrMakeKey() {
  const db = await openDatabase()
  try {
    const existing = await storedKey(db)
    if (existing) return existing
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt'])
    const adding = db.transaction(STORE, 'readwrite')
    adding.objectStore(STORE).add(key, KEY_ID)
    try {
      await finished(adding)
      return key
    } catch (error) {
      // Another document made the key first: theirs is the one.
      const other = await storedKey(db)
      if (other) return other
      throw error
    }
  } finally {
    db.close()
  }
}

let keyLoading = null

function secretKey() {
  keyLoading ??= loadOrMakeKey().catch((error) => {
    keyLoading = null
    throw error
  })
  return keyLoading
}

const encoder = new TextEncoder()
const toBase64 = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes)))
const fromBase64 = (text) => Uint8Array.from(atob(text), (character) => character.charCodeAt(0))

/**
 * A sealed text as stored: AES-GCM's nonce and ciphertext with tag, both base64.
 * @typedef {object} SealedSecret
 * @property {string} iv
 * @property {string} data
 */

// `label` names where the sealed text is kept (a storage key); a sealed text opens only under
// the label it was sealed with. Rejects when the platform has no WebCrypto or IndexedDB.
/** @returns {Promise<SealedSecret>} */
export async function sealSecret(label, text) {
  const key = await secretKey()
  const iv = crypto.getRandomValues(new Uint8Array(NONCE_BYTES))
  const data = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: encoder.encode(label) }, key, encoder.encode(text))
  return { iv: toBase64(iv), data: toBase64(data) }
}

// The text sealed under `label`, or the empty text when it cannot be opened (nothing sealed,
// the key gone with the browser data, a damaged or moved record).
/**
 * @param {string} label
 * @param {SealedSecret|undefined} sealed
 * @returns {Promise<string>}
 */
export async function openSecret(label, sealed) {
  if (typeof sealed?.iv !== 'string' || typeof sealed?.data !== 'string') return ''
  try {
    const key = await secretKey()
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: fromBase64(sealed.iv), additionalData: encoder.encode(label) },
      key,
      fromBase64(sealed.data),
    )
    return new TextDecoder().decode(plain)
  } catch {
    return ''
  }
}
