// The twenty themes in catalogue order and their palettes, as the page must compute them.
export const THEMES = ["github-dark", "one-dark", "dracula", "monokai", "tokyo-night", "catppuccin-mocha", "nord", "solarized-dark", "gruvbox-dark", "github-light", "catppuccin-latte", "solarized-light", "flower", "toy", "hot-pink", "boy-blue", "muscle-car", "candy", "rainbow", "vintage-radio"];
// Themes whose decorations change more than colours.
export const DECORATED = ['flower', 'toy', 'boy-blue', 'muscle-car', 'candy', 'rainbow', 'vintage-radio'];
// One row per theme, values in the order of PROPS.
export const PROPS = ["--bg", "--panel", "--panel2", "--line", "--txt", "--mut", "--a", "--b", "--acc", "--ok", "--glow1", "--glow2", "--canvas", "--soft"];
export const PALETTES = {
  "github-dark": ["#0d1117", "#161b22", "#21262d", "#30363d", "#e6edf3", "#9da7b3", "#58a6ff", "#f778ba", "#bc8cff", "#3fb950", "rgba(31,111,235,.35)", "rgba(188,140,255,.28)", "#010409", "rgba(13,17,23,.55)"],
  "one-dark": ["#282c34", "#21252b", "#2c313a", "#3e4451", "#d7dae0", "#9da5b4", "#61afef", "#e06c75", "#c678dd", "#98c379", "rgba(97,175,239,.30)", "rgba(198,120,221,.25)", "#1e2127", "rgba(33,37,43,.55)"],
  "dracula": ["#282a36", "#343746", "#3d4054", "#6272a4", "#f8f8f2", "#b8c0e0", "#8be9fd", "#ff79c6", "#bd93f9", "#50fa7b", "rgba(139,233,253,.28)", "rgba(255,121,198,.25)", "#21222c", "rgba(52,55,70,.55)"],
  "monokai": ["#272822", "#33342c", "#3e3f36", "#75715e", "#f8f8f2", "#cfcaba", "#66d9ef", "#f92672", "#a6e22e", "#a6e22e", "rgba(102,217,239,.28)", "rgba(249,38,114,.25)", "#1e1f1a", "rgba(51,52,44,.55)"],
  "tokyo-night": ["#1a1b26", "#24283b", "#2f354d", "#414868", "#c0caf5", "#9aa5ce", "#7aa2f7", "#f7768e", "#bb9af7", "#9ece6a", "rgba(122,162,247,.32)", "rgba(247,118,142,.25)", "#16161e", "rgba(36,40,59,.55)"],
  "catppuccin-mocha": ["#1e1e2e", "#313244", "#45475a", "#585b70", "#cdd6f4", "#bac2de", "#94bbfa", "#f38ba8", "#cba6f7", "#a6e3a1", "rgba(137,180,250,.30)", "rgba(243,139,168,.25)", "#181825", "rgba(49,50,68,.55)"],
  "nord": ["#2e3440", "#3b4252", "#434c5e", "#4c566a", "#eceff4", "#b8c2d4", "#94c6d5", "#ebcb8b", "#81a1c1", "#a3be8c", "rgba(136,192,208,.30)", "rgba(235,203,139,.22)", "#242933", "rgba(59,66,82,.55)"],
  "solarized-dark": ["#002b36", "#073642", "#0a4453", "#586e75", "#eee8d5", "#a8b8b8", "#4eb6e5", "#e05a9b", "#8b90d8", "#9bb300", "rgba(38,139,210,.35)", "rgba(211,54,130,.25)", "#00212b", "rgba(7,54,66,.55)"],
  "gruvbox-dark": ["#282828", "#3c3836", "#504945", "#665c54", "#ebdbb2", "#c9b896", "#abc2b9", "#fb4934", "#d3869b", "#b8bb26", "rgba(250,189,47,.25)", "rgba(251,73,52,.22)", "#1d2021", "rgba(60,56,54,.55)"],
  "github-light": ["#f6f8fa", "#ffffff", "#eaeef2", "#d0d7de", "#1f2328", "#59636e", "#0966d3", "#bf3989", "#8250df", "#1a7f37", "rgba(9,105,218,.18)", "rgba(130,80,223,.16)", "#eef2f6", "#ffffff"],
  "catppuccin-latte": ["#eff1f5", "#e6e9ef", "#dce0e8", "#bcc0cc", "#4c4f69", "#5c5f77", "#1a58d3", "#d20f39", "#8839ef", "#286e2c", "rgba(30,102,245,.16)", "rgba(234,118,203,.20)", "#e6e9ef", "#ffffff"],
  "solarized-light": ["#fdf6e3", "#eee8d5", "#f5edd6", "#b8ad8f", "#073642", "#4d6470", "#0b6fa4", "#b51f6e", "#5558b8", "#5a6d00", "rgba(38,139,210,.18)", "rgba(211,54,130,.16)", "#eee8d5", "#fffdf4"],
  "flower": ["#fff0f6", "#fffafc", "#ffe4ef", "#f9a8c9", "#571c3a", "#8a4a68", "#c2185b", "#e65100", "#2e7d32", "#2e7d32", "rgba(236,72,153,.28)", "rgba(74,222,128,.30)", "#fff7fa", "#ffffff"],
  "toy": ["#fff3b0", "#ffffff", "#e0f2fe", "#f59e0b", "#172554", "#475569", "#1d4ed8", "#dc2626", "#b45309", "#15803d", "rgba(37,99,235,.22)", "rgba(220,38,38,.20)", "#fefce8", "#ffffff"],
  "hot-pink": ["#ffe0f0", "#fff5fa", "#ffd1e8", "#ff6eb4", "#4a0e2e", "#8a2a5a", "#ba0069", "#d6006d", "#a21caf", "#126e34", "rgba(255,20,147,.35)", "rgba(255,110,180,.30)", "#fff0f7", "#ffffff"],
  "boy-blue": ["#dbeafe", "#eff6ff", "#bfdbfe", "#60a5fa", "#0b2a4a", "#335d7e", "#036296", "#1d4ed8", "#0e7490", "#116a33", "rgba(2,132,199,.28)", "rgba(37,99,235,.22)", "#e0f2fe", "#ffffff"],
  "muscle-car": ["#0c0c0d", "#1a1a1c", "#26262a", "#52525b", "#fafafa", "#c4c4cc", "#fb923c", "#f87171", "#facc15", "#4ade80", "rgba(249,115,22,.35)", "rgba(239,68,68,.28)", "#111113", "rgba(26,26,28,.65)"],
  "candy": ["#fdf4ff", "#ffffff", "#fae8ff", "#e879f9", "#4a044e", "#86198f", "#a21caf", "#c2185b", "#0e7490", "#15803d", "rgba(217,70,239,.25)", "rgba(34,211,238,.22)", "#fdf4ff", "#ffffff"],
  "rainbow": ["#fff7ed", "#ffffff", "#ffedd5", "#fb923c", "#431407", "#7c2d12", "#1d4ed8", "#dc2626", "#7e22ce", "#15803d", "rgba(249,115,22,.28)", "rgba(59,130,246,.25)", "#fffbeb", "#ffffff"],
  "vintage-radio": ["#2b1a10", "#4a2e1b", "#5d3a21", "#b08d57", "#fff3d6", "#e8cfa0", "#ffb347", "#ff9e57", "#ffd27d", "#b7c97e", "rgba(255,170,60,.32)", "rgba(180,90,30,.30)", "#3a2413", "rgba(43,26,16,.55)"],
};
