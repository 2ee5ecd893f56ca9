// Every test's findBy… and waitFor wait up to five seconds instead of one: they return as soon as what
// they wait for is there, and on a machine busy with builds a lazy chunk or a debounced update can take
// more than a second to come.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 5000 });
