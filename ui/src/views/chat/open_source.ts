// Opening a cited file in the system's default application. When the system cannot (no application for
// the file's type, the file moved), the user is told what happened instead of seeing nothing.
import { useCallback } from "react";
import { errorText } from "../../api/errors";
import { baseName } from "../../api/format";
import { sourcesApi } from "../../api/sources";
import { useToast } from "../../components/toast";

export function useOpenSource(): (path: string, page?: number | null) => void {
  const { push } = useToast();
  return useCallback(
    (path: string, page: number | null = null) => {
      sourcesApi.open(path, page).catch((err: unknown) => {
        push({ variant: "error", title: `Couldn't open ${baseName(path)}`, description: errorText(err) });
      });
    },
    [push],
  );
}
