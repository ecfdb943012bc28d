// The principal's publication after a cycle that applied one change, with
// 20,000 records: the whole snapshot built as before (reference) against the
// publication of what changed (the journal's new entries, the touched record,
// the members compared). Node with fake-indexeddb, so both sides are slower
// than in the window's real IndexedDB; the ratio is the figure.
//   npx vitest run --config bench/vitest.bench.config.ts bench/equipe/publication.bench.ts
import { it } from "vitest";
import { MODULES } from "../../ui/modele/definitions";
import { dansTransaction } from "../../ui/store/base";
import { identiteParDefaut } from "../../ui/store/identite";
import { nouveauBanc } from "../../ui/store/essai";
import { construireInstantane } from "../../ui/team/principal";
import { changementsDepuis, suiviActuel } from "../../ui/team/publication";
import { meilleurTemps, ms, rapporter } from "../mesure";

const NOMBRE = 20000;
const T = MODULES[0]!.table;

it("publication after one change, 20,000 records", async () => {
  const banc = await nouveauBanc();
  await dansTransaction(banc.base, [T], async (tx) => {
    for (let i = 0; i < NOMBRE; i++)
      await tx.objectStore(T).put({
        id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
        client: `Banque Atlantique agence ${i}`,
        adresse: `Boulevard de la République, immeuble ${i}, Abidjan Plateau`,
        montant_mensuel: 250000 + i,
        version_enregistrement: 1,
        op_uuid: `op-${i}`,
        est_formation: false,
      });
  });
  const memoire = { identite: identiteParDefaut(), invitations: [] };
  const sansPause = async () => undefined;
  const suivi = await suiviActuel(banc.magasin, memoire);
  banc.horloge.ms += 1000;
  await banc.magasin.enregistrer(
    T,
    { id: `00000000-0000-4000-8000-${String(7).padStart(12, "0")}`, client: "Modifié" },
    "awa",
  );
  let octetsEntiere = 0;
  let octetsChangements = 0;
  const entiere = await meilleurTemps(async () => {
    octetsEntiere = (await construireInstantane(banc.magasin, memoire, sansPause)).length;
  });
  const changements = await meilleurTemps(async () => {
    const c = await changementsDepuis(banc.magasin, memoire, suivi);
    octetsChangements = c.genre === "changements" ? (c.texte ?? "").length : -1;
  });
  rapporter("Publication du principal après une modification (20 000 fiches)", [
    ["instantané entier (avant)", `${ms(entiere)}, ${octetsEntiere} octets`],
    ["changements (maintenant)", `${ms(changements)}, ${octetsChangements} octets`],
    ["rapport temps", (changements / entiere).toFixed(4)],
  ]);
});
