// Writes the 56 interface icons into assets/public/icones/ from the Lucide line
// icon set (lucide-static, ISC licence). Each product name maps to one Lucide
// drawing; the files keep Lucide's single-colour stroke ("currentColor").
// Run: node scripts/generer-icones.mjs
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { join } from "node:path";

const racine = fileURLToPath(new URL("..", import.meta.url));
const source = join(racine, "node_modules/lucide-static/icons");
const cible = join(racine, "assets/public/icones");

export const ICONES = {
  accueil: "house",
  aide: "circle-help",
  ajouter: "plus",
  alerte: "triangle-alert",
  annuler: "undo-2",
  apercu: "eye",
  archive: "archive",
  balance: "scale",
  banque: "landmark",
  billet: "banknote",
  "bouton-plus": "circle-plus",
  cadenas: "lock",
  calendrier: "calendar",
  camion: "truck",
  carte: "credit-card",
  categorie: "tags",
  certificat: "award",
  check: "check",
  "chevron-bas": "chevron-down",
  "chevron-droite": "chevron-right",
  "chevron-gauche": "chevron-left",
  cle: "key-round",
  client: "user",
  cloche: "bell",
  "code-qr": "qr-code",
  colis: "package",
  compte: "circle-user",
  copier: "copy",
  corbeille: "trash-2",
  crayon: "pencil",
  dashboard: "layout-dashboard",
  deconnexion: "log-out",
  diplome: "graduation-cap",
  document: "file-text",
  dossier: "folder",
  entrepot: "warehouse",
  equipe: "users",
  exporter: "upload",
  facture: "receipt",
  fermer: "x",
  filtre: "funnel",
  formation: "book-open",
  horloge: "clock",
  importer: "download",
  imprimer: "printer",
  info: "info",
  inventaire: "clipboard-list",
  journal: "scroll-text",
  liste: "list",
  menu: "menu",
  "mode-clair": "sun",
  "mode-sombre": "moon",
  paiement: "wallet",
  parametres: "settings",
  partage: "share-2",
  recherche: "search",
};

mkdirSync(cible, { recursive: true });
for (const [nom, lucide] of Object.entries(ICONES)) {
  const svg = readFileSync(join(source, `${lucide}.svg`), "utf8")
    .replace(/<!--[\s\S]*?-->\s*/g, "")
    .replace(/\s*class="[^"]*"/, "");
  writeFileSync(join(cible, `${nom}.svg`), svg.trim() + "\n");
}
console.log(`${Object.keys(ICONES).length} icônes écrites dans ${cible}`);
