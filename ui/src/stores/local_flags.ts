// A component's on/off state kept in one of the page's local-storage flags (a collapsed panel, say): read
// once when the component mounts, written on every change.
import { useCallback, useState } from "react";
import { readFlag, writeFlag, type LocalFlag } from "../api/local_flags";

export type { LocalFlag };

export function useLocalFlag(flag: LocalFlag): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => readFlag(flag));
  const set = useCallback(
    (next: boolean) => {
      setOn(next);
      writeFlag(flag, next);
    },
    [flag],
  );
  return [on, set];
}
