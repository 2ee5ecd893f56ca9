// useSpeechPlayer: the episode player of one EpisodePlayer, from its creation (voices loaded and chosen
// once) to its discarding (speech cancelled). A new turn list resets it to the first turn.
import { useEffect, useMemo, useState } from "react";
import type { PlayerState, PlayerTurn } from "../../lib/speech_player";
import { createEpisodePlayer, loadEpisodeVoices } from "../../stores/podcasts";

export interface SpeechPlayerApi extends PlayerState {
  play: () => void;
  pause: () => void;
  resume: () => void;
  stop: () => void;
  jumpTo: (index: number) => void;
  next: () => void;
  prev: () => void;
}

export function useSpeechPlayer(turns: readonly PlayerTurn[]): SpeechPlayerApi {
  const [player] = useState(createEpisodePlayer);
  const [state, setState] = useState<PlayerState>(player.snapshot);

  useEffect(() => {
    let alive = true;
    player.listen((next) => {
      if (alive) setState(next);
    });
    void loadEpisodeVoices(player, () => alive);
    return () => {
      alive = false;
      player.dispose();
    };
  }, [player]);

  useEffect(() => {
    player.setTurns(turns);
  }, [player, turns]);

  return useMemo(
    () => ({
      ...state,
      play: () => player.play(),
      pause: () => player.pause(),
      resume: () => player.resume(),
      stop: () => player.stop(),
      jumpTo: (index: number) => player.jumpTo(index),
      next: () => player.next(),
      prev: () => player.prev(),
    }),
    [player, state],
  );
}
