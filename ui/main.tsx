import { render } from "preact";
import "../assets/styles.css";
import { Application } from "./shell/Application";

const racine = document.getElementById("root");
if (racine) render(<Application />, racine);
