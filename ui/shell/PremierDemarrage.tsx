import { useState } from "preact/hooks";
import type { Compte } from "../access/comptes";
import { filtrerPin } from "../access/comptes";
import {
  creerProprietaire,
  CLE_BROUILLON,
  ecrireBrouillon,
  lireBrouillon,
  refusSoumission,
  type FormulairePremierDemarrage,
} from "../access/premierDemarrage";
import { stockageLocal } from "../platform/stockage";
import { libellePays, PAYS, type Identite } from "../store/identite";
import type { Magasin } from "../store/magasin";
import { Icone, Marques } from "./Icone";
import { NOM_APPLICATION } from "./identiteApplication";

interface Props {
  magasin: Magasin;
  surCree(compte: Compte, identite: Identite): void;
}

export function PremierDemarrage({ magasin, surCree }: Props) {
  const [formulaire, setFormulaire] = useState<FormulairePremierDemarrage>(() =>
    lireBrouillon(stockageLocal),
  );
  const [pin, setPin] = useState("");
  const [erreur, setErreur] = useState("");
  // The field a refusal named: correcting it takes the message away.
  const [erreurSur, setErreurSur] = useState<"identifiant" | "pin" | null>(null);
  const corrige = (champ: "identifiant" | "pin") => {
    if (erreurSur !== champ) return;
    setErreur("");
    setErreurSur(null);
  };
  const [enCours, setEnCours] = useState(false);

  function changer(modif: Partial<FormulairePremierDemarrage>) {
    const suivant = { ...formulaire, ...modif };
    setFormulaire(suivant);
    ecrireBrouillon(stockageLocal, suivant);
  }
  const champ = (cle: keyof Omit<FormulairePremierDemarrage, "etape">) => ({
    value: formulaire[cle],
    onInput: (e: Event) => changer({ [cle]: (e.currentTarget as HTMLInputElement).value }),
  });

  async function soumettre(e: Event) {
    e.preventDefault();
    if (enCours) return;
    const refus = refusSoumission(formulaire, pin);
    if (refus) {
      if (formulaire.etape !== refus.etape) changer({ etape: refus.etape });
      setErreur(refus.message);
      setErreurSur(refus.champ);
      // The field at fault takes the focus once its step shows.
      setTimeout(() => document.getElementById(`premier-${refus.champ}`)?.focus(), 0);
      return;
    }
    setErreur("");
    setEnCours(true);
    try {
      const { compte, identite } = await creerProprietaire(magasin, formulaire, pin);
      stockageLocal.effacer(CLE_BROUILLON);
      surCree(compte, identite);
    } catch (err) {
      setErreur(`Création du compte impossible : ${(err as Error).message}`);
      setEnCours(false);
    }
  }

  return (
    <main class="ecran-acces">
      <form class="carte-acces carte-large" onSubmit={soumettre} noValidate>
        <div class="acces-entete">
          <Marques taille={48} />
          <h1>{NOM_APPLICATION}</h1>
          <p class="sous-titre">Initialisation de l'appareil maître</p>
          <ol class="etapes" aria-label="Étapes">
            <li
              class={formulaire.etape === 1 ? "actif" : ""}
              aria-current={formulaire.etape === 1 ? "step" : undefined}
            >
              1. Compte Propriétaire
            </li>
            <li
              class={formulaire.etape === 2 ? "actif" : ""}
              aria-current={formulaire.etape === 2 ? "step" : undefined}
            >
              2. Structure (facultatif)
            </li>
          </ol>
        </div>

        {formulaire.etape === 1 ? (
          <div class="champs">
            <label class="champ">
              <span>Identifiant du Propriétaire *</span>
              <input
                id="premier-identifiant"
                autocomplete="username"
                value={formulaire.identifiant}
                onInput={(e) => {
                  changer({ identifiant: e.currentTarget.value });
                  corrige("identifiant");
                }}
              />
            </label>
            <label class="champ">
              <span>Code PIN personnel (6 chiffres) *</span>
              <input
                type="password"
                inputMode="numeric"
                autocomplete="new-password"
                id="premier-pin"
                value={pin}
                onInput={(e) => {
                  const filtre = filtrerPin(e.currentTarget.value);
                  e.currentTarget.value = filtre;
                  setPin(filtre);
                  corrige("pin");
                }}
              />
            </label>
            <label class="champ">
              <span>Pays et devise (CFA / RDC hors ligne) *</span>
              <select
                value={formulaire.paysCode}
                onChange={(e) => changer({ paysCode: e.currentTarget.value })}
              >
                {PAYS.map((p) => (
                  <option key={p.code} value={p.code}>
                    {libellePays(p)}
                  </option>
                ))}
              </select>
            </label>
          </div>
        ) : (
          <div class="champs">
            <div class="rangee">
              <label class="champ" style={{ flexBasis: "65%" }}>
                <span>Nom de votre structure</span>
                <input autocomplete="organization" {...champ("nomOrganisme")} />
              </label>
              <label class="champ" style={{ flexBasis: "35%" }}>
                <span>Ville de signature</span>
                <input {...champ("villeSignature")} />
              </label>
            </div>
            <div class="rangee">
              <label class="champ" style={{ flexBasis: "60%" }}>
                <span>Nom complet du signataire</span>
                <input autocomplete="name" {...champ("signataireNom")} />
              </label>
              <label class="champ" style={{ flexBasis: "40%" }}>
                <span>Fonction du signataire</span>
                <input {...champ("signataireFonction")} />
              </label>
            </div>
          </div>
        )}

        <p class="ligne-erreur" role="alert">
          {erreur}
        </p>

        <div class="actions-acces">
          {formulaire.etape === 1 ? (
            <button type="button" class="bouton secondaire" onClick={() => changer({ etape: 2 })}>
              Configurer ma structure
            </button>
          ) : (
            <button type="button" class="bouton secondaire" onClick={() => changer({ etape: 1 })}>
              <Icone nom="chevron-gauche" /> Précédent
            </button>
          )}
          <button type="submit" class="bouton primaire" disabled={enCours}>
            Créer le compte et démarrer
          </button>
        </div>
      </form>
    </main>
  );
}
