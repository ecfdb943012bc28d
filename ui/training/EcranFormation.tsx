// The training screen: progress, the message card, the evaluation form, one
// card per module and, once every module is passed, the diploma card.

import { useEffect, useRef, useState } from "preact/hooks";
import type { DefinitionModule } from "../modele/modele";
import { aujourdhui } from "../modele/dates";
import { NOM_APPLICATION } from "../modele/editeur";
import { horlogeSysteme, type Horloge } from "../platform/horloge";
import type { Magasin } from "../store/magasin";
import { DialogueTitre } from "./DialogueTitre";
import {
  badgeModule,
  diplomeDebloque,
  estReussi,
  evaluer,
  fichesFormation,
  lireProgressions,
  ligneModule,
  ligneProgression,
  modulesReussis,
  questionsDuModule,
  referenceDiplome,
  SEUIL_REUSSITE,
  type Progression,
  type Question,
} from "./formation";
import { telechargerTitre, type DemandeTitre } from "./titres";
import "./formation.css";

interface Props {
  modules: readonly DefinitionModule[];
  magasin: Magasin;
  /** The open account's full name. */
  apprenant: string;
  /** Training mode on, then this module's workspace. */
  pratiquer(moduleId: string): void;
  horloge?: Horloge;
  /** Saves a title (the output routine by default). */
  telecharger?: (d: DemandeTitre) => Promise<{ message: string }>;
}

interface Evaluation {
  module: DefinitionModule;
  questions: Question[];
  reponses: Record<string, number | undefined>;
}

export function EcranFormation(p: Props) {
  const horloge = p.horloge ?? horlogeSysteme;
  const [progressions, setProgressions] = useState<Map<string, Progression>>(new Map());
  const [fiches, setFiches] = useState<Record<string, number>>({});
  const [message, setMessage] = useState("");
  const [evaluation, setEvaluation] = useState<Evaluation | null>(null);
  const [notation, setNotation] = useState(false);
  const [titre, setTitre] = useState<DemandeTitre | null>(null);
  const formulaire = useRef<HTMLFormElement>(null);
  const carteMessage = useRef<HTMLDivElement>(null);
  // The button that opened the title dialog gets the focus back when it closes.
  const ouvreur = useRef<HTMLElement | null>(null);

  async function charger() {
    // A progress table that cannot be read leaves the screen without scores.
    setProgressions(await lireProgressions(p.magasin.base, p.apprenant).catch(() => new Map()));
    const comptes: Record<string, number> = {};
    for (const m of p.modules) {
      comptes[m.id] = await p.magasin.lireTable(m.table).then(fichesFormation, () => 0);
    }
    setFiches(comptes);
  }

  useEffect(() => {
    void charger();
  }, [p.apprenant]);

  useEffect(() => {
    if (evaluation) formulaire.current?.scrollIntoView?.({ block: "start" });
  }, [evaluation?.module.id]);

  // A new message is brought into view: the quiz that produced it may be long.
  useEffect(() => {
    if (message) carteMessage.current?.scrollIntoView?.({ block: "nearest" });
  }, [message]);

  function ouvrirTitre(d: DemandeTitre) {
    ouvreur.current = document.activeElement as HTMLElement | null;
    setTitre(d);
  }

  function fermerTitre() {
    setTitre(null);
    ouvreur.current?.focus();
  }

  function ouvrirEvaluation(module: DefinitionModule) {
    setMessage("");
    setEvaluation({ module, questions: questionsDuModule(module), reponses: {} });
  }

  async function corriger(e: Event) {
    e.preventDefault();
    if (!evaluation || notation) return;
    setNotation(true);
    try {
      const r = await evaluer(
        p.magasin.base,
        evaluation.module,
        evaluation.questions,
        evaluation.reponses,
        p.apprenant,
        horloge(),
      );
      setMessage(r.message);
      if (r.ok) {
        setEvaluation(null);
        await charger();
      }
    } catch (erreur) {
      setMessage(`Enregistrement de la note impossible : ${(erreur as Error).message}`);
    } finally {
      setNotation(false);
    }
  }

  async function telecharger(d: DemandeTitre) {
    const r = await (p.telecharger ?? telechargerTitre)(d);
    setMessage(r.message);
  }

  function ouvrirCertificat(module: DefinitionModule, pr: Progression) {
    ouvrirTitre({
      typeTitre: "certificat",
      apprenant: p.apprenant,
      moduleNom: module.nom,
      note: pr.note,
      dateReussite: pr.date_reussite ?? "",
      dateDelivrance: pr.date_delivrance ?? "",
      reference: pr.reference,
    });
  }

  function ouvrirDiplome() {
    const maintenant = horloge();
    const jour = aujourdhui(new Date(maintenant));
    ouvrirTitre({
      typeTitre: "diplome",
      apprenant: p.apprenant,
      dateReussite: jour,
      dateDelivrance: jour,
      reference: referenceDiplome(maintenant),
    });
  }

  const reussis = modulesReussis(p.modules, progressions);

  return (
    <section class="ecran ecran-formation" data-testid="ecran-formation">
      <h1 class="titre-ecran">Formation officielle — {NOM_APPLICATION}</h1>
      <p class="ligne-session">{ligneProgression(p.apprenant, reussis, p.modules.length)}</p>

      {message && (
        <div class="carte message-formation" role="status" ref={carteMessage}>
          <p>{message}</p>
          <button type="button" class="bouton secondaire" onClick={() => setMessage("")}>
            Fermer
          </button>
        </div>
      )}

      {evaluation && (
        <form
          class="carte quiz-formation"
          data-testid="quiz-formation"
          ref={formulaire}
          onSubmit={corriger}
        >
          <h2 class="titre-section">
            Évaluation vérifiée — {evaluation.module.nom} (notée sur 20)
          </h2>
          {evaluation.questions.map((q, n) => (
            <fieldset key={q.id} class="question-formation">
              <legend>
                Question {n + 1}/5 — {q.enonce}
              </legend>
              {q.reponses.map((reponse, i) => (
                <label key={i} class="choix-formation">
                  <input
                    type="radio"
                    name={`${evaluation.module.id}-${q.id}`}
                    checked={evaluation.reponses[q.id] === i}
                    onChange={() =>
                      setEvaluation((ev) =>
                        ev ? { ...ev, reponses: { ...ev.reponses, [q.id]: i } } : ev,
                      )
                    }
                  />
                  <span>{reponse}</span>
                </label>
              ))}
            </fieldset>
          ))}
          <div class="actions-ecran">
            <button type="button" class="bouton secondaire" onClick={() => setEvaluation(null)}>
              Annuler
            </button>
            <button type="submit" class="bouton primaire" disabled={notation}>
              Corriger et noter (/20)
            </button>
          </div>
        </form>
      )}

      <div class="modules-formation">
        {p.modules.map((m) => {
          const pr = progressions.get(m.id);
          const badge = badgeModule(pr);
          return (
            <article key={m.id} class="carte carte-module-formation" data-module={m.id}>
              <div class="entete-carte-formation">
                <h2>{m.nom}</h2>
                <span class={`badge-formation ${badge.ton}`}>{badge.texte}</span>
              </div>
              <p>{ligneModule(m, fiches[m.id] ?? 0, pr)}</p>
              <div class="actions-ecran">
                <button type="button" class="bouton primaire" onClick={() => p.pratiquer(m.id)}>
                  S'entraîner en mode formation
                </button>
                <button type="button" class="bouton secondaire" onClick={() => ouvrirEvaluation(m)}>
                  Passer l'évaluation (/20)
                </button>
                {pr && estReussi(pr) && (
                  <button
                    type="button"
                    class="bouton secondaire"
                    onClick={() => ouvrirCertificat(m, pr)}
                  >
                    Certificat officiel
                  </button>
                )}
              </div>
            </article>
          );
        })}
      </div>

      {diplomeDebloque(p.modules, progressions) && (
        <div class="carte carte-diplome">
          <h2>Diplôme officiel KORVEL de fin de formation acquis</h2>
          <p>
            Tous les {p.modules.length} modules ont atteint le seuil de {SEUIL_REUSSITE}/20.
          </p>
          <button type="button" class="bouton primaire" onClick={ouvrirDiplome}>
            Ouvrir le diplôme officiel KORVEL
          </button>
        </div>
      )}

      {titre && <DialogueTitre demande={titre} fermer={fermerTitre} telecharger={telecharger} />}
    </section>
  );
}
