// Usage: node valida.mjs FILE — exit 0 when FILE is a valid OpenAPI 3.1 document whose
// references all resolve; else the validator's errors on stderr and exit 1.
import { readFileSync } from "node:fs";
import { Validator } from "@seriousme/openapi-schema-validator";

const documento = JSON.parse(readFileSync(process.argv[2], "utf8"));
const validator = new Validator();
const res = await validator.validate(documento);
if (!res.valid) {
  console.error(JSON.stringify(res.errors, null, 2));
  process.exit(1);
}
if (validator.version !== "3.1") {
  console.error(`versão ${validator.version}, esperada 3.1`);
  process.exit(1);
}
validator.resolveRefs();
console.log("OK");
