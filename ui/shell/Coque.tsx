import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import type { Compte } from "../access/comptes";
import type { Droits } from "../access/droits";
import type { DefinitionModule } from "../modele/modele";
import { ajusterTitre, retirerAjustement, type Format } from "../contexte/affichage";
import { Icone, Marques } from "./Icone";
import { NOM_APPLICATION } from "./identiteApplication";
import { boutonParametresVisible, entreesOutils, libelleVerrouillage } from "./menus";
import { REGISTRE_ECRANS, type Ecran } from "./navigation";
import type { Theme } from "./theme";

export interface PropsCoque {
  format: Format;
  paysage: boolean;
  clavierOuvert: boolean;
  compte: Compte;
  droits: Droits;
  appareilSecondaire: boolean;
  modules: readonly DefinitionModule[];
  ecran: Ecran;
  moduleId: string;
  vueModuleListe: boolean;
  /** Names the main area for assistive technology (the module view's title). */
  titrePrincipal?: string;
  tiroirOuvert: boolean;
  plusOuvert: boolean;
  barreRepliee: boolean;
  theme: Theme;
  modeFormation: boolean;
  basculerTiroir(): void;
  basculerPlus(): void;
  basculerBarre(): void;
  basculerTheme(fermerMenus: boolean): void;
  quitterFormation(): void;
  allerA(ecran: Ecran, reinitialiser?: boolean): void;
  ouvrirModule(id: string): void;
  retour(): void;
  verrouiller(): void;
  children: ComponentChildren;
}

function Entree(props: {
  icone: string;
  libelle: string;
  actif: boolean;
  titre?: string;
  danger?: boolean;
  surClic(): void;
}) {
  return (
    <button
      type="button"
      class={`entree-menu${props.actif ? " actif" : ""}${props.danger ? " danger" : ""}`}
      aria-current={props.actif ? "page" : undefined}
      title={props.titre}
      onClick={props.surClic}
    >
      <Icone nom={props.icone} />
      <span>{props.libelle}</span>
    </button>
  );
}

export function Coque(p: PropsCoque) {
  const titre = useRef<HTMLSpanElement>(null);
  const telephone = p.format === "telephone";
  const registre = REGISTRE_ECRANS[p.ecran];
  const estActif = (ecran: Ecran, moduleId?: string) =>
    p.ecran === ecran && (moduleId === undefined || p.moduleId === moduleId);

  useLayoutEffect(() => {
    const el = titre.current;
    if (!el) return;
    if (telephone) ajusterTitre(el, 10, 16.5);
    else retirerAjustement(el);
  });

  const iconeTheme = p.theme === "clair" ? "mode-sombre" : "mode-clair";
  const libelleTheme = p.theme === "clair" ? "Mode sombre" : "Mode clair";
  const outils = (menu: "tiroir" | "laterale" | "plus") =>
    entreesOutils(menu, p.droits, p.appareilSecondaire).map((o) => (
      <Entree
        key={o.ecran}
        icone={o.icone}
        libelle={o.libelle}
        actif={estActif(o.ecran)}
        surClic={() => p.allerA(o.ecran, o.ecran === "accueil")}
      />
    ));
  const modules = (liste: readonly DefinitionModule[], nom: (m: DefinitionModule) => string) =>
    liste.map((m) => (
      <Entree
        key={m.id}
        icone={m.icone}
        libelle={nom(m)}
        titre={m.nom}
        actif={estActif("module", m.id)}
        surClic={() => p.ouvrirModule(m.id)}
      />
    ));
  const session = (court: boolean) => [
    <Entree
      key="theme"
      icone={iconeTheme}
      libelle={libelleTheme}
      actif={false}
      surClic={() => p.basculerTheme(true)}
    />,
    <Entree
      key="verrou"
      icone="cadenas"
      libelle={libelleVerrouillage(p.appareilSecondaire, court)}
      actif={false}
      danger
      surClic={p.verrouiller}
    />,
  ];
  const barreInferieure =
    telephone &&
    registre.afficherBarreInferieure &&
    (p.ecran !== "module" || p.vueModuleListe) &&
    !p.clavierOuvert;

  return (
    <div
      class={`coque${p.paysage ? " paysage" : ""}${p.barreRepliee ? " repliee" : ""}${barreInferieure ? " avec-barre-inferieure" : ""}${p.clavierOuvert ? " clavier-ouvert" : ""}`}
      data-format={p.format}
    >
      {p.modeFormation && (
        <div class="bandeau-formation non-imprimable" role="status">
          <span>Mode formation — Données fictives isolées</span>
          <button type="button" class="bouton clair-sur-fonce" onClick={p.quitterFormation}>
            Revenir au mode opérationnel
          </button>
        </div>
      )}
      <header class="entete">
        <div class="entete-gauche">
          {p.format === "tablette" && p.ecran !== "accueil" && (
            <button type="button" class="bouton-icone" aria-label="Retour" onClick={p.retour}>
              <Icone nom="chevron-gauche" />
            </button>
          )}
          {p.format !== "bureau" ? (
            <button
              type="button"
              class="bouton-icone bouton-menu"
              aria-label="Menu principal"
              aria-expanded={p.tiroirOuvert}
              onClick={p.basculerTiroir}
            >
              <Icone nom="menu" />
              {p.format === "tablette" && <span class="texte-bouton">Modules</span>}
            </button>
          ) : (
            <button type="button" class="bouton-texte" onClick={p.basculerBarre}>
              <Icone nom="menu" />
              {p.barreRepliee ? "Afficher menu" : "Masquer menu"}
            </button>
          )}
          <Marques editeur={p.format === "bureau"} taille={32} />
          <span class="titre-application" ref={titre}>
            {NOM_APPLICATION}
          </span>
        </div>
        <div class="entete-droite">
          {!telephone && (
            <button
              type="button"
              class="bouton-icone"
              aria-label="Changer de thème"
              title="Changer de thème"
              onClick={() => p.basculerTheme(false)}
            >
              <Icone nom={iconeTheme} />
            </button>
          )}
          {!telephone && boutonParametresVisible(p.droits, p.appareilSecondaire) && (
            <button
              type="button"
              class="bouton-icone"
              aria-label="Paramètres"
              title="Paramètres"
              onClick={() => p.allerA("parametres")}
            >
              <Icone nom="parametres" />
            </button>
          )}
          <button
            type="button"
            class="bouton-icone bouton-verrou"
            aria-label={
              p.appareilSecondaire ? "Déconnecter la session Wi-Fi" : "Verrouiller la session"
            }
            title={
              p.appareilSecondaire
                ? `Déconnexion (${p.compte.identifiant})`
                : `Verrouiller (${p.compte.identifiant})`
            }
            onClick={p.verrouiller}
          >
            <Icone nom="cadenas" />
          </button>
        </div>
      </header>

      {telephone && registre.afficherBarreContextuelle && (
        <nav class="barre-contextuelle" aria-label="Navigation de l'écran">
          <button type="button" class="bouton-texte" onClick={p.retour}>
            <Icone nom="chevron-gauche" /> Retour
          </button>
          <span class="titre-contextuel">{registre.titreDefaut}</span>
          {registre.afficherBoutonAccueil ? (
            <button type="button" class="bouton-texte" onClick={() => p.allerA("accueil", true)}>
              <Icone nom="accueil" /> Accueil
            </button>
          ) : (
            <span class="espace-accueil" />
          )}
        </nav>
      )}

      <div class="corps">
        {!telephone && !(p.format === "bureau" && p.barreRepliee) && (
          <nav class="barre-laterale" aria-label="Navigation principale">
            <Entree
              icone="accueil"
              libelle="Accueil"
              actif={estActif("accueil")}
              surClic={() => p.allerA("accueil", true)}
            />
            {modules(p.modules, (m) => (p.format === "bureau" ? m.nom : m.nomCourt))}
            <hr />
            {outils("laterale")}
          </nav>
        )}
        <main class="principal" id="principal" aria-label={p.titrePrincipal || undefined}>
          {p.children}
        </main>
      </div>

      {p.tiroirOuvert && (
        <nav class="tiroir menu-flottant" aria-label="Menu principal">
          <p class="section-menu">Navigation</p>
          <Entree
            icone="accueil"
            libelle="Tableau de bord"
            actif={estActif("accueil")}
            surClic={() => p.allerA("accueil", true)}
          />
          <p class="section-menu">Modules métier</p>
          {modules(p.modules, (m) => m.nom)}
          <p class="section-menu">Administration & Outils</p>
          {outils("tiroir")}
          <p class="section-menu">Session & Affichage</p>
          {session(false)}
        </nav>
      )}

      {p.plusOuvert && telephone && (
        <nav class="menu-plus menu-flottant" aria-label="Plus">
          <p class="section-menu">Autres modules</p>
          {modules(p.modules.slice(3), (m) => m.nomCourt)}
          <p class="section-menu">Administration & Outils</p>
          {outils("plus")}
          <p class="section-menu">Affichage & Session</p>
          {session(true)}
        </nav>
      )}

      {barreInferieure && (
        <nav class="barre-inferieure" aria-label="Modules">
          {p.modules.slice(0, 3).map((m) => (
            <button
              key={m.id}
              type="button"
              class={`onglet${estActif("module", m.id) ? " actif" : ""}`}
              aria-current={estActif("module", m.id) ? "page" : undefined}
              onClick={() => p.ouvrirModule(m.id)}
            >
              <Icone nom={m.icone} />
              <span>{m.nomCourt}</span>
            </button>
          ))}
          <button
            type="button"
            class={`onglet${p.plusOuvert ? " actif" : ""}`}
            aria-expanded={p.plusOuvert}
            onClick={p.basculerPlus}
          >
            <Icone nom="bouton-plus" />
            <span>Plus</span>
          </button>
        </nav>
      )}
    </div>
  );
}
