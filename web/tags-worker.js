// The tag worker: reads the tags of the files the page posts, off the page's thread.
// The build bundles it on its own and hands its text to the page (ownmusic.js).
import { readTags } from './tags.js';

onmessage = e => readTags(e.data.file).then(tags => postMessage({ id: e.data.id, tags }));
