// The yes/no question before destructive actions lives with the other native dialogs.
export { confirmAction } from "../../api/dialogs";
