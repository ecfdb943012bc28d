// The record sheet: a read-only view of one record with its actions.

import {
  formatMontant,
  texteChamp,
  presentationChamp,
  regleMontantAffichage,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import { retardAffiche } from "../modele/echeances";
import { BOUTON_ENCAISSER } from "../modele/encaissement";
import { BOUTON_LETTRE_RELANCE, BOUTON_RELANCER } from "../modele/relances";
import { TITRE_RELEVE } from "../modele/releve";
import { Badge, BadgeRetard, texteValeur } from "./commun";
import type { ActionsDocuments } from "./EspaceModule";

interface Props {
  module: DefinitionModule;
  enregistrement: Valeurs;
  devise: string;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  telephone: boolean;
  documents?: ActionsDocuments;
  supprimer(): void;
  modifier(): void;
  /** "Encaisser" on an invoice with something left to pay (principal device, writing account). */
  encaisser?: () => void;
  /** "Relancer par WhatsApp" on an overdue invoice (principal device, writing account). */
  relancer?: () => void;
  /** "Lettre de relance" on an overdue invoice: its A4 document. */
  lettreRelance?: () => void;
  /** "Relevé client": the statement of this invoice's client. */
  releve?: () => void;
}

const PLUS_TARD = "Disponible avec les documents A4";

/** The sheet's heading value: the first list column, else the first 8 characters of the id. */
export function valeurTitreFiche(module: DefinitionModule, e: Valeurs): string {
  const premiere = module.colonnes[0];
  const v = premiere ? texteValeur(e[premiere]).trim() : "";
  return v || texteValeur(e.id).slice(0, 8);
}

export function Fiche(p: Props) {
  const { module, enregistrement: e } = p;
  const statut = module.champs.find((c) => c.type === "statut");
  const doc = p.documents;
  return (
    <article class="esp-fiche">
      <header class="esp-fiche-tete">
        <h2 tabIndex={-1}>
          Fiche {module.objetCentral} — {valeurTitreFiche(module, e)}
        </h2>
        <p class="esp-doux">
          Version {texteValeur(e.version_enregistrement)}
          {statut && e[statut.cle] !== undefined && e[statut.cle] !== "" && (
            <>
              {" "}
              <Badge statut={e[statut.cle]} />
            </>
          )}
          {retardAffiche(module, e, new Date()) !== null && (
            <>
              {" "}
              <BadgeRetard module={module} e={e} />
            </>
          )}
        </p>
      </header>
      <dl class="esp-fiche-items">
        {module.champs.map((champ) => {
          const v = e[champ.cle];
          const absent = v === undefined || v === null;
          const texte =
            champ.type === "jours" && texteValeur(v).trim() === ""
              ? "Selon la fréquence"
              : absent
                ? "—"
                : regleMontantAffichage(champ)
                  ? formatMontant(v, p.devise)
                  : champ.type === "taux"
                    ? texteChamp(champ, v)
                    : texteValeur(v);
          const large = champ.type === "textarea" || texte.length > 26;
          return (
            <div key={champ.cle} class={`esp-fiche-item${large ? " large" : ""}`}>
              <dt>{presentationChamp(champ, p.devise).libelle}</dt>
              <dd>{texte}</dd>
            </div>
          );
        })}
      </dl>
      <div class="esp-fiche-actions">
        {p.peutSupprimer && (
          <button type="button" class="esp-bouton danger" onClick={p.supprimer}>
            Supprimer
          </button>
        )}
        {p.peutEcrire && (
          <button type="button" class="esp-bouton primaire" onClick={p.modifier}>
            Modifier
          </button>
        )}
        {p.encaisser && (
          <button type="button" class="esp-bouton primaire" onClick={p.encaisser}>
            {BOUTON_ENCAISSER}
          </button>
        )}
        {p.relancer && (
          <button type="button" class="esp-bouton" onClick={p.relancer}>
            {BOUTON_RELANCER}
          </button>
        )}
        {p.lettreRelance && (
          <button type="button" class="esp-bouton" onClick={p.lettreRelance}>
            {BOUTON_LETTRE_RELANCE}
          </button>
        )}
        {p.releve && (
          <button type="button" class="esp-bouton" onClick={p.releve}>
            {TITRE_RELEVE}
          </button>
        )}
        <button
          type="button"
          class="esp-bouton"
          disabled={!doc?.whatsapp}
          title={doc?.whatsapp ? undefined : PLUS_TARD}
          onClick={() => doc?.whatsapp?.(e)}
        >
          WhatsApp
        </button>
        <button
          type="button"
          class="esp-bouton"
          disabled={!doc?.apercuFiche}
          title={doc?.apercuFiche ? undefined : PLUS_TARD}
          onClick={() => doc?.apercuFiche?.(e)}
        >
          Aperçu
        </button>
        <button
          type="button"
          class="esp-bouton"
          disabled={!doc?.imprimerFiche}
          title={doc?.imprimerFiche ? undefined : PLUS_TARD}
          onClick={() => doc?.imprimerFiche?.(e)}
        >
          Imprimer
        </button>
        <button
          type="button"
          class="esp-bouton"
          disabled={!(p.telephone ? doc?.apercuFiche : doc?.exporterFiche)}
          title={doc?.exporterFiche ? undefined : PLUS_TARD}
          onClick={() => (p.telephone ? doc?.apercuFiche?.(e) : doc?.exporterFiche?.(e))}
        >
          {p.telephone ? "PDF interne" : "Exporter PDF"}
        </button>
      </div>
    </article>
  );
}
