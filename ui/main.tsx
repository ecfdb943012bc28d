import { render } from "preact";
import "../assets/styles.css";
import { Application } from "./shell/Application";
import { chargerExemples } from "./store/exemples";

const racine = document.getElementById("root");
if (racine) render(<Application chargerExemples={chargerExemples} />, racine);
