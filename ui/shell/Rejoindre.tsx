// The join screen of a secondary device: an invitation code, then the sign-in
// with its first-access personalisation. The rules are in ui/team/rejoindre.ts.

import { useEffect, useRef, useState } from "preact/hooks";
import { filtrerPin } from "../access/comptes";
import { codeInvitationSaisi } from "../access/invitations";
import {
  estCodeComplet,
  lireInvitation,
  lireSel,
  messageConnexion,
  MESSAGE_CODE_INCOMPLET,
  SOUS_TITRE_RESEAU,
  verifierDebut,
  verifierSuite,
  type CompteConnu,
  type SaisieConnexion,
} from "../team/rejoindre";
import type { ClientSecondaire, ReponseConnexion } from "../team/secondaire";
import { ProgressionVerification } from "./BarreProgression";
import { Icone, Marques } from "./Icone";
import { NOM_APPLICATION } from "./identiteApplication";

interface Props {
  client: ClientSecondaire;
  libelleAppareil: string;
  inviteInitial: string;
  structureNom: string;
  /** Handed over by the root: why a previous session ended. */
  message: string;
  surConnecte(r: ReponseConnexion): void;
}

type Onglet = "invitation" | "connexion";

const SAISIE_VIDE: SaisieConnexion = {
  identifiant: "",
  pin: "",
  motDePasse: "",
  nouveauMotDePasse: "",
  confirmationMotDePasse: "",
  nouveauPin: "",
  confirmationPin: "",
};

export function Rejoindre(p: Props) {
  const [onglet, setOnglet] = useState<Onglet>("invitation");
  const [code, setCode] = useState(p.inviteInitial);
  const [saisie, setSaisie] = useState<SaisieConnexion>(SAISIE_VIDE);
  const [connu, setConnu] = useState<CompteConnu | null>(null);
  const [premierAcces, setPremierAcces] = useState(false);
  const [aMotDePasse, setAMotDePasse] = useState(true);
  const [information, setInformation] = useState("");
  const [erreur, setErreur] = useState(p.message);
  // A later word from the root (a stored session tried again and ended) replaces the shown one.
  const messageRecu = useRef(p.message);
  useEffect(() => {
    if (p.message === messageRecu.current) return;
    messageRecu.current = p.message;
    if (p.message) setErreur(p.message);
  }, [p.message]);
  const [enCours, setEnCours] = useState(false);
  const [avancement, setAvancement] = useState("");

  const champ = (cle: keyof SaisieConnexion, pin = false) => ({
    value: saisie[cle],
    onInput: (e: Event) => {
      const el = e.currentTarget as HTMLInputElement;
      const v = pin ? filtrerPin(el.value) : el.value;
      el.value = v;
      setSaisie((s) => ({ ...s, [cle]: v }));
      if (cle === "identifiant" && connu && connu.code === "") setConnu(null);
    },
  });

  async function validerCode(e: Event) {
    e.preventDefault();
    if (enCours) return;
    setErreur("");
    setInformation("");
    if (!estCodeComplet(code)) {
      setErreur(MESSAGE_CODE_INCOMPLET);
      return;
    }
    setEnCours(true);
    const r = lireInvitation(code, await p.client.rejoindre(code, p.libelleAppareil));
    setEnCours(false);
    if (!r.ok) {
      setErreur(r.message);
      return;
    }
    setConnu(r.compte);
    setPremierAcces(r.compte.premierAcces);
    setAMotDePasse(r.compte.aMotDePasse);
    setSaisie((s) => ({ ...s, identifiant: r.compte.identifiant }));
    setInformation(r.information);
    setOnglet("connexion");
  }

  async function seConnecter(e: Event) {
    e.preventDefault();
    if (enCours) return;
    setErreur("");
    const debut = verifierDebut(saisie);
    if (debut) {
      setErreur(debut);
      return;
    }
    setEnCours(true);
    try {
      let compte = connu;
      if (!compte) {
        const r = lireSel(saisie.identifiant, await p.client.sel(saisie.identifiant), saisie);
        if (!r.ok) {
          setErreur(r.message);
          return;
        }
        compte = r.compte;
        setConnu(compte);
        setPremierAcces(compte.premierAcces);
        setAMotDePasse(compte.aMotDePasse);
        if (r.arret) {
          setErreur(r.arret);
          return;
        }
      }
      const suite = verifierSuite(saisie, compte);
      if (suite) {
        setErreur(suite);
        return;
      }
      const reponse = await p.client.connecter(
        {
          identifiant: saisie.identifiant,
          sel: compte.sel,
          pin: saisie.pin,
          motDePasse: compte.aMotDePasse ? saisie.motDePasse : "",
          codeInvite: compte.code,
          nouveauPin: compte.premierAcces ? saisie.nouveauPin : "",
          nouveauMotDePasse: compte.premierAcces ? saisie.nouveauMotDePasse : "",
          libelleAppareil: p.libelleAppareil,
        },
        (faits, total) => setAvancement(`Calcul sécurisé des accès : ${faits} / ${total}`),
      );
      const message = messageConnexion(reponse);
      if (message) {
        setErreur(message);
        return;
      }
      p.surConnecte(reponse);
    } catch (x) {
      setErreur(x instanceof Error ? x.message : String(x));
    } finally {
      setEnCours(false);
      setAvancement("");
    }
  }

  function choisirOnglet(o: Onglet) {
    if (o === "connexion") {
      setConnu(null);
      setPremierAcces(false);
      setAMotDePasse(true);
      setErreur("");
    }
    setOnglet(o);
  }

  return (
    <main class="ecran-acces">
      <div class="carte-acces">
        <div class="acces-entete">
          <Marques taille={48} />
          <h1>{onglet === "invitation" ? "Rejoindre l'équipe" : "Connexion collaborateur"}</h1>
          <p class="sous-titre">
            {NOM_APPLICATION} · {p.structureNom || SOUS_TITRE_RESEAU}
          </p>
        </div>
        <div class="onglets-acces" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={onglet === "invitation"}
            class={`bouton${onglet === "invitation" ? " primaire" : ""}`}
            onClick={() => choisirOnglet("invitation")}
          >
            Code d'invitation (15 min)
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={onglet === "connexion"}
            class={`bouton${onglet === "connexion" ? " primaire" : ""}`}
            onClick={() => choisirOnglet("connexion")}
          >
            Connexion directe
          </button>
        </div>
        <p class="ligne-information" role="status">
          {information}
        </p>
        <p class="ligne-erreur" role="alert">
          {erreur}
        </p>
        {onglet === "invitation" ? (
          <form onSubmit={validerCode} noValidate>
            <p>
              Saisissez le code d'invitation à 6 chiffres (valable 15 minutes) communiqué par le
              Propriétaire de l'appareil maître.
            </p>
            <label class="champ">
              <span>Code d'invitation à 6 chiffres *</span>
              <input
                inputMode="numeric"
                autocomplete="one-time-code"
                placeholder="000000"
                value={code}
                onInput={(e) => {
                  // The link pasted here gives its own code.
                  const v = codeInvitationSaisi(e.currentTarget.value);
                  e.currentTarget.value = v;
                  setCode(v);
                }}
              />
            </label>
            <button type="submit" class="bouton primaire pleine-largeur" disabled={enCours}>
              <Icone nom="cle" />
              {enCours ? "Vérification en cours..." : "Valider le code d'invitation"}
            </button>
          </form>
        ) : (
          <form onSubmit={seConnecter} noValidate>
            {connu?.nom && <p>Collaborateur : {connu.nom}</p>}
            <div class="champs">
              <label class="champ">
                <span>Identifiant collaborateur *</span>
                <input
                  autocomplete="username"
                  readOnly={connu !== null && connu.code !== ""}
                  {...champ("identifiant")}
                />
              </label>
              {aMotDePasse && (
                <label class="champ">
                  <span>
                    {premierAcces
                      ? "Mot de passe initial (remis par le Propriétaire) *"
                      : "Mot de passe personnel *"}
                  </span>
                  <input type="password" autocomplete="current-password" {...champ("motDePasse")} />
                </label>
              )}
              <label class="champ">
                <span>
                  {premierAcces
                    ? "Code PIN initial à 6 chiffres *"
                    : "Code PIN personnel à 6 chiffres *"}
                </span>
                <input
                  type="password"
                  inputMode="numeric"
                  placeholder="••••••"
                  {...champ("pin", true)}
                />
              </label>
              {premierAcces && (
                <fieldset class="bloc-premier-acces">
                  <legend>Premier accès — Personnalisation obligatoire</legend>
                  <label class="champ">
                    <span>Nouveau mot de passe personnel (6+ car.) *</span>
                    <input
                      type="password"
                      autocomplete="new-password"
                      {...champ("nouveauMotDePasse")}
                    />
                  </label>
                  <label class="champ">
                    <span>Confirmer le nouveau mot de passe *</span>
                    <input
                      type="password"
                      autocomplete="new-password"
                      {...champ("confirmationMotDePasse")}
                    />
                  </label>
                  <label class="champ">
                    <span>Nouveau PIN (6 chiffres) *</span>
                    <input
                      type="password"
                      inputMode="numeric"
                      placeholder="••••••"
                      {...champ("nouveauPin", true)}
                    />
                  </label>
                  <label class="champ">
                    <span>Confirmer le nouveau PIN *</span>
                    <input
                      type="password"
                      inputMode="numeric"
                      placeholder="••••••"
                      {...champ("confirmationPin", true)}
                    />
                  </label>
                </fieldset>
              )}
            </div>
            <p class="statut-pin" aria-live="polite">
              {avancement}
            </p>
            <ProgressionVerification actif={enCours} />
            <button type="submit" class="bouton primaire pleine-largeur" disabled={enCours}>
              <Icone nom="cadenas" />
              {enCours
                ? "Authentification sécurisée..."
                : premierAcces
                  ? "Enregistrer mes accès et ouvrir l'application"
                  : "Se connecter à l'équipe"}
            </button>
          </form>
        )}
      </div>
    </main>
  );
}
