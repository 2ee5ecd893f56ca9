// The update group.
import { invokeCommand } from "./bridge";
import type { UpdateCheck } from "./types";

export const updaterApi = {
  check: () => invokeCommand<UpdateCheck>("check_for_updates"),
  install: () => invokeCommand<void>("install_update"),
};
