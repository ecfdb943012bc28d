import { useLayoutEffect, useRef, useState } from "preact/hooks";
import {
  compteParDefaut,
  estActif,
  filtrerPin,
  libelleCompte,
  verifierDeverrouillage,
  type Compte,
} from "../access/comptes";
import { SOUS_TITRE_VERROU } from "../access/verrou";
import { ajusterTitre } from "../contexte/affichage";
import { Icone, Marques } from "./Icone";
import { NOM_APPLICATION } from "./identiteApplication";

interface Props {
  comptes: readonly Compte[];
  raison: string;
  surOuvert(compte: Compte): void;
}

export function statutPin(longueur: number, verification: boolean): string {
  if (verification) return "Vérification sécurisée…";
  if (longueur === 0) return "Saisissez vos 6 chiffres";
  if (longueur < 6) return `${longueur} / 6 chiffres saisis`;
  return "PIN complet — prêt à déverrouiller";
}

export function Deverrouillage({ comptes, raison, surOuvert }: Props) {
  const actifs = comptes.filter(estActif);
  const [identifiant, setIdentifiant] = useState(() => compteParDefaut(comptes)?.identifiant ?? "");
  const [pin, setPin] = useState("");
  const [erreur, setErreur] = useState("");
  const [enCours, setEnCours] = useState(false);
  const titre = useRef<HTMLHeadingElement>(null);
  const champPin = useRef<HTMLInputElement>(null);

  useLayoutEffect(() => {
    const ajuster = () => titre.current && ajusterTitre(titre.current, 14, 20);
    ajuster();
    window.addEventListener("resize", ajuster);
    return () => window.removeEventListener("resize", ajuster);
  }, []);

  async function soumettre(e: Event) {
    e.preventDefault();
    if (enCours) return;
    setEnCours(true);
    const r = await verifierDeverrouillage(comptes, identifiant, pin);
    setEnCours(false);
    if (r.ok) {
      setErreur("");
      surOuvert(r.compte);
      return;
    }
    setErreur(r.message);
    if (r.viderPin) {
      setPin("");
      champPin.current?.focus();
    }
  }

  return (
    <main class="ecran-acces">
      <form class="carte-acces" onSubmit={soumettre} noValidate>
        <div class="acces-entete">
          <Marques taille={48} />
          <h1 class="titre-ajuste" ref={titre}>
            {NOM_APPLICATION}
          </h1>
          <p class="sous-titre" data-raison>
            {raison || SOUS_TITRE_VERROU}
          </p>
        </div>
        <div class="champs">
          <label class="champ">
            <span>Compte *</span>
            {actifs.length > 1 ? (
              <select
                value={identifiant}
                onChange={(e) => {
                  setIdentifiant(e.currentTarget.value);
                  setErreur("");
                }}
              >
                {actifs.map((c) => (
                  <option key={c.id} value={c.identifiant}>
                    {libelleCompte(c)}
                  </option>
                ))}
              </select>
            ) : (
              <input
                autocomplete="username"
                value={identifiant}
                onInput={(e) => {
                  setIdentifiant(e.currentTarget.value);
                  setErreur("");
                }}
              />
            )}
          </label>
          <label class="champ">
            <span>Code PIN (6 chiffres) *</span>
            <input
              ref={champPin}
              type="password"
              inputMode="numeric"
              autocomplete="current-password"
              placeholder="••••••"
              value={pin}
              onInput={(e) => {
                const filtre = filtrerPin(e.currentTarget.value);
                e.currentTarget.value = filtre;
                setPin(filtre);
                setErreur("");
              }}
            />
          </label>
          <div class="points-pin" aria-hidden="true">
            {[0, 1, 2, 3, 4, 5].map((i) => (
              <span key={i} class={i < pin.length ? "plein" : ""} />
            ))}
          </div>
          <p class="statut-pin" aria-live="polite">
            {statutPin(pin.length, enCours)}
          </p>
        </div>
        <p class="ligne-erreur" role="alert">
          {erreur}
        </p>
        <button type="submit" class="bouton primaire pleine-largeur" disabled={enCours}>
          <Icone nom="cadenas" />
          {enCours ? "Vérification..." : "Déverrouiller l'application"}
        </button>
      </form>
    </main>
  );
}
