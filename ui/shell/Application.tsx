import { useEffect, useState } from "preact/hooks";
import { hote } from "../platform/host";
import { Accueil } from "./Accueil";

export const TEXTE_CHARGEMENT = "Chargement de KORVEL Lustrado...";

// The application root. Later it owns the open account, the lock, the identity,
// the navigation history, the conflict queue and the team status; for now it
// loads and shows the home screen.
export function Application() {
  const [pret, setPret] = useState(false);
  useEffect(() => {
    // Detect the host once, before the first screen, so the secret of browser
    // mode leaves the address bar at once.
    hote();
    setPret(true);
  }, []);
  if (!pret) {
    return (
      <div class="chargement" role="status">
        {TEXTE_CHARGEMENT}
      </div>
    );
  }
  return <Accueil />;
}
