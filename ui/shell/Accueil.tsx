import { hote } from "../platform/host";

const LIBELLES_HOTE = {
  fenetre: "Application de bureau",
  navigateur: "Mode navigateur (cet ordinateur)",
  aucun: "Navigateur",
} as const;

export function Accueil() {
  const genre = hote().genre;
  return (
    <main class="accueil">
      <header class="accueil-bandeau">
        <img src="./medias/logos/logo-lustrado-hdr.svg" alt="" width={56} height={56} />
        <div>
          <h1>KORVEL Lustrado</h1>
          <p>Gestion hors ligne de votre société de nettoyage professionnel</p>
        </div>
      </header>
      <section class="accueil-carte" aria-label="État de l'application">
        <p>
          <strong>Bienvenue.</strong> Les contrats, le planning, les stocks, la facturation et la
          caisse arrivent ici.
        </p>
        <p class="accueil-hote" data-genre-hote={genre}>
          {LIBELLES_HOTE[genre]}
        </p>
      </section>
    </main>
  );
}
