// Addresses opened outside the window, in the system's default handler, for every view: only web, mail
// and telephone links leave; anything else, or a refusal, leaves the click without effect.
import { isExternalAddress, openerApi } from "../api/opener";

export function openOutside(address: string | undefined): void {
  if (address && isExternalAddress(address)) void openerApi.openUrl(address).catch(() => undefined);
}
