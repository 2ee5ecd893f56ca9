// Opening web, mail and telephone addresses in the system's default handler (the host refuses others).
import { invokeCommand } from "./bridge";

export const openerApi = {
  openUrl: (address: string) => invokeCommand<void>("plugin:shell|open", { path: address }),
};

/** Whether an address may leave the window: web, mail and telephone links only. */
export function isExternalAddress(address: string): boolean {
  return /^(https?:\/\/|mailto:|tel:)/i.test(address);
}
