// PBKDF2-HMAC-SHA-256 at 600 000 iterations: the fallback of insecure pages
// against WebCrypto, in the same Node process.
import { webcrypto } from "node:crypto";
import { expect, it } from "vitest";
import { creerServiceCrypto, octetsVersHex, type SourceCrypto } from "../ui/platform/crypto";
import { meilleurTemps, ms, rapporter } from "./mesure";

it("PBKDF2 600 000 iterations: fallback against WebCrypto", async () => {
  const natif = creerServiceCrypto(webcrypto as unknown as SourceCrypto);
  const secours = creerServiceCrypto({
    getRandomValues: (t) => webcrypto.getRandomValues(t as never) as never,
  });
  expect(secours.mode).toBe("secours");
  const sel = natif.octetsAleatoires(16);
  let a = "";
  let b = "";
  const tWebCrypto = await meilleurTemps(async () => {
    a = octetsVersHex(await natif.pbkdf2Sha256("482916", sel));
  });
  const tSecours = await meilleurTemps(async () => {
    b = octetsVersHex(await secours.pbkdf2Sha256("482916", sel));
  });
  expect(b).toBe(a);
  rapporter("PBKDF2-HMAC-SHA-256, 600 000 iterations, 32 bytes (best of 3)", [
    ["reference: WebCrypto", ms(tWebCrypto)],
    ["measured: fallback (@noble/hashes)", ms(tSecours)],
    ["ratio fallback / WebCrypto", (tSecours / tWebCrypto).toFixed(2)],
  ]);
});
