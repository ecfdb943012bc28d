// The short device identifier: "LUS-" and the first 8 hex digits, upper case,
// of SHA-256("{installation identifier}|com.korvel.lustrado"). The browser
// offers no installation identifier, so one is drawn once ("APP-" and a random
// UUID) and kept in local storage.

import { serviceCrypto, type ServiceCrypto } from "../platform/crypto";
import type { Stockage } from "../platform/stockage";
import { IDENTIFIANT_PAQUET } from "../store/base";

export const CLE_APPAREIL = "korvel-device-id";

export function identifiantInstallation(stockage: Stockage, crypto: ServiceCrypto = serviceCrypto) {
  const existant = stockage.lire(CLE_APPAREIL);
  if (existant) return existant;
  const nouveau = `APP-${crypto.uuidAleatoire()}`;
  stockage.ecrire(CLE_APPAREIL, nouveau);
  return nouveau;
}

export async function identifiantCourtAppareil(
  stockage: Stockage,
  crypto: ServiceCrypto = serviceCrypto,
): Promise<string> {
  const installation = identifiantInstallation(stockage, crypto);
  const empreinte = await crypto.sha256Hex(`${installation}|${IDENTIFIANT_PAQUET}`);
  return `LUS-${empreinte.slice(0, 8).toUpperCase()}`;
}
