// The peer our server is measured against: the two list requests of bench/par.sh, written as
// a newcomer to Fastify and node-postgres would write them (a pool of 32, one query per
// request), giving the same bytes as ours for the demo company.
'use strict';
const fastify = require('fastify')({ logger: false });
const { Pool, types } = require('pg');

// Exact numerics and integers become JSON numbers, as in our answers.
types.setTypeParser(1700, (v) => parseFloat(v));
types.setTypeParser(20, (v) => Number(v));

const pool = new Pool({
  host: process.env.ORV_PG_HOST || '127.0.0.1',
  port: Number(process.env.ORV_PG_PORT || 5432),
  user: process.env.ORV_PG_USER || 'postgres',
  database: process.env.BASE || 'orv_bench',
  max: 32,
});
const TOKEN = process.env.TOKEN || 'Tok-Aurora-001';

function valor(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'number') return v;
  if (v instanceof Date) return v.toISOString();
  return String(v).trim();
}

function linhas(resultado) {
  return resultado.rows.map((r) => {
    const o = {};
    for (const f of resultado.fields) o[f.name] = valor(r[f.name]);
    return o;
  });
}

async function responde(req, reply, sql, params) {
  if (req.headers.token !== TOKEN) return reply.send([{ 'method-error-400': 'Token Inválido' }]);
  const r = await pool.query(sql, params);
  reply.header('Access-Control-Allow-Origin', '*');
  reply.type('application/json; charset=utf-8');
  return reply.send(JSON.stringify(linhas(r)));
}

fastify.get('/CorLista', (req, reply) => responde(req, reply, 'SELECT * FROM CADCOR_001', []));
fastify.get('/GrupoLista', (req, reply) => {
  const pagina = Math.max(1, parseInt(req.query.pagina || '1', 10) || 1);
  return responde(req, reply, 'SELECT * FROM GRUPO_PA_001 LIMIT 300 OFFSET $1', [(pagina - 1) * 300]);
});

fastify.listen({ host: '127.0.0.1', port: Number(process.env.PORTA || 18312) }).catch((e) => {
  console.error(e);
  process.exit(1);
});
