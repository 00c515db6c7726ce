// Local storage of a user who has logged in: the token, the apps' addresses and the saved form.
import { ACCOUNT, KF, TOKEN } from '../../support/standin/catalog.js'

export const signedIn = (records = {}) => ({
  token: TOKEN,
  kf: JSON.stringify(KF),
  linfo: JSON.stringify({ username: ACCOUNT.username, isagree: ['1'], phone_code: '', pcode: '' }),
  ...records,
})
