// Hands the toast provider's push to the window-lifetime stores while a component of this area is mounted.
import { useEffect } from "react";
import { useToast } from "../../components/toast";
import { setStoreNotifier } from "../../stores/notify";

export function useStoreNotifier(): void {
  const { push } = useToast();
  useEffect(() => {
    setStoreNotifier(push);
  }, [push]);
}
